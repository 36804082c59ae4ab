// A struct copy and a zeroing that g++ -m16 turns into string instructions
// (16-bit SI, DI and CX) unless told to call the library instead.
struct record {
    unsigned words[16];
};

void copy_record(record *to, const record *from)
{
    *to = *from;
}

void clear_record(record *to)
{
    *to = record{};
}
