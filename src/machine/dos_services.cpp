/*
 * Turns file, directory, drive and device requests into software interrupts. Each wrapper zeroes a
 * register_block, puts the DOS function number in ah, spreads wider arguments over byte pairs and
 * passes the block to interrupt_call, which packs it into 16-bit registers, issues the interrupt
 * and unpacks the answer. Handles, counts and positions reach the caller's pointers only on
 * success. A search lives in the caller's search_record, so search_next needs the record that
 * search_first filled.
 */
#include "machine/dos_services.h"

#include "pc/bus.h"
#include "pc/dos_numbers.h"

#include <string.h>

static uint16_t high_byte(uint16_t word)
{
    return (uint16_t)(word >> 8);
}

static uint16_t low_byte(uint16_t word)
{
    return (uint16_t)(word & 0xFF);
}

// Both halves are masked, so stray upper bits in a register_block word cannot spill into the other
// half: 3Dh and 02h give 3D02h.
static uint16_t join_bytes(uint16_t high, uint16_t low)
{
    return (uint16_t)((high & 0xFF) << 8 | (low & 0xFF));
}

int interrupt_call(uint8_t number, const register_block *in,
                   register_block *out)
{
    // Every field is given (the flags with carry clear), every field of out
    // is set below: a call costs no clearing of either.
    cpu_registers registers = {join_bytes(in->ah, in->al),
                               join_bytes(in->bh, in->bl),
                               join_bytes(in->ch, in->cl),
                               join_bytes(in->dh, in->dl),
                               in->si,
                               in->di,
                               in->ds,
                               in->es,
                               0};
    // With number 0 the registers come back as they went in and carry stays clear, so the result
    // is 0.
    if (number != 0) {
        cpu_interrupt(number, &registers);
    }
    // out is filled whether or not the call failed; drive_exists depends on that, as it reads AX
    // without looking at the result.
    out->ds = registers.ds;
    out->es = registers.es;
    out->si = registers.si;
    out->di = registers.di;
    out->ah = high_byte(registers.ax);
    out->al = low_byte(registers.ax);
    out->bh = high_byte(registers.bx);
    out->bl = low_byte(registers.bx);
    out->ch = high_byte(registers.cx);
    out->cl = low_byte(registers.cx);
    out->dh = high_byte(registers.dx);
    out->dl = low_byte(registers.dx);
    if ((registers.flags & CPU_FLAG_CARRY) == 0) {
        return 0;
    }
    // A failure with AX 0 would otherwise look like success to callers that test for 0.
    return registers.ax != 0 ? (int)registers.ax : 0x63;
}

static void set_word(uint16_t *high, uint16_t *low, uint16_t word)
{
    *high = high_byte(word);
    *low = low_byte(word);
}

// Points DS:DX at a block of the program's memory.
static void point_at(register_block *in, const void *block, uint32_t size,
                     bool writable)
{
    // The offset is split over dh and dl because the record holds DX as two bytes; interrupt_call
    // joins them again.
    far_address address = memory_block_address(block, size, writable);
    in->ds = address.segment;
    set_word(&in->dh, &in->dl, address.offset);
}

static void point_at_string(register_block *in, const char *text)
{
    // The added 1 takes in the closing NUL, which DOS needs to find the end of the string.
    point_at(in, text, (uint32_t)strlen(text) + 1, false);
}

int file_open(const char *path, int mode, uint16_t *handle)
{
    // Checked before the cast to 16 bits could hide a bad value. The -1 cannot be mistaken for a
    // DOS error, since interrupt_call returns 0 to FFFFh.
    if (mode < 0 || mode > 3) {
        return -1;
    }
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_OPEN_FILE;
    in.al = (uint16_t)mode;
    point_at_string(&in, path);
    int result = interrupt_call(DOS_INTERRUPT, &in, &out);
    if (result == 0) {
        *handle = join_bytes(out.ah, out.al);
    }
    return result;
}

// buffer must have room for count bytes. Reading fewer than count, or 0 at the end of the file, is
// still success, so callers must look at *count_read; on failure it keeps its old value.
int file_read(uint16_t handle, uint16_t count, void *buffer,
              uint16_t *count_read)
{
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_READ_FILE;
    set_word(&in.bh, &in.bl, handle);
    set_word(&in.ch, &in.cl, count);
    point_at(&in, buffer, count, true);
    int result = interrupt_call(DOS_INTERRUPT, &in, &out);
    if (result == 0) {
        *count_read = join_bytes(out.ah, out.al);
    }
    return result;
}

int file_seek(uint16_t handle, int method, int32_t offset, uint32_t *position)
{
    if (method < 0 || method > 3) {
        return -1;
    }
    // As unsigned, a negative offset splits cleanly into two words: -2 becomes FFFFFFFEh, sent as
    // CX = FFFFh and DX = FFFEh.
    uint32_t raw = (uint32_t)offset;
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_MOVE_FILE_POINTER;
    in.al = (uint16_t)method;
    set_word(&in.bh, &in.bl, handle);
    set_word(&in.ch, &in.cl, (uint16_t)(raw >> 16));
    set_word(&in.dh, &in.dl, (uint16_t)(raw & 0xFFFF));
    int result = interrupt_call(DOS_INTERRUPT, &in, &out);
    // DOS returns the new position in DX:AX, high word first: DX = 0001h and AX = 0200h give
    // 10200h, or 66048.
    if (result == 0) {
        *position = (uint32_t)join_bytes(out.dh, out.dl) << 16 |
                    join_bytes(out.ah, out.al);
    }
    return result;
}

int file_close(uint16_t handle)
{
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_CLOSE_FILE;
    set_word(&in.bh, &in.bl, handle);
    return interrupt_call(DOS_INTERRUPT, &in, &out);
}

int file_lookup(const char *path)
{
    search_record record;
    memset(&record, 0, sizeof record);
    return search_first(path, DOS_MASK_EVERY_FILE, &record);
}

int file_exists(const char *path)
{
    int result = file_lookup(path);
    return result == 0 || result == DOS_ERROR_ACCESS_DENIED ? 1 : 0;
}

// Points DOS's transfer area at the caller's record.
static int set_transfer_area(search_record *record)
{
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_SET_TRANSFER_AREA;
    point_at(&in, record, (uint32_t)sizeof *record, true);
    return interrupt_call(DOS_INTERRUPT, &in, &out);
}

int search_first(const char *pattern, uint16_t mask, search_record *record)
{
    // This must come before the search, because DOS writes what it finds into the current transfer
    // area.
    int result = set_transfer_area(record);
    if (result != 0) {
        return result;
    }
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_FIND_FIRST;
    set_word(&in.ch, &in.cl, mask);
    point_at_string(&in, pattern);
    return interrupt_call(DOS_INTERRUPT, &in, &out);
}

int search_next(search_record *record)
{
    // Another search may have moved the transfer area since, as file_lookup does with a record of
    // its own. Pointing it back at this record lets DOS continue from the state kept there, so
    // searches can be interleaved.
    int result = set_transfer_area(record);
    if (result != 0) {
        return result;
    }
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_FIND_NEXT;
    return interrupt_call(DOS_INTERRUPT, &in, &out);
}

int file_delete(const char *path)
{
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_DELETE_FILE;
    point_at_string(&in, path);
    // The DOS error code is dropped here, so the caller cannot tell a missing file from a
    // protected one.
    return interrupt_call(DOS_INTERRUPT, &in, &out) == 0 ? 0 : -1;
}

int drive_exists(char letter)
{
    // Keeps dl within 1 to 26: A gives 1, C gives 3 and Z gives 26.
    if (letter < 'A' || letter > 'Z') {
        return 0;
    }
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_GET_FREE_SPACE;
    in.dl = (uint16_t)(letter - 'A' + 1); // 0 would be the current drive
    interrupt_call(DOS_INTERRUPT, &in, &out);
    // The whole of AX is the answer here, so the result of interrupt_call is not consulted.
    return join_bytes(out.ah, out.al) != DOS_NO_SUCH_DRIVE ? 1 : 0;
}

int handle_is_device(uint16_t handle)
{
    register_block in;
    register_block out;
    memset(&in, 0, sizeof in);
    in.ah = DOS_IOCTL;
    in.al = DOS_IOCTL_GET_DEVICE_INFORMATION;
    set_word(&in.bh, &in.bl, handle);
    if (interrupt_call(DOS_INTERRUPT, &in, &out) != 0) {
        return 0;
    }
    // The information word comes back in DX: 80D3h has bit 7 set and gives 1, while 0002h, a file
    // on drive C:, gives 0.
    return (join_bytes(out.dh, out.dl) & DOS_DEVICE_INFORMATION_IS_DEVICE) != 0
               ? 1
               : 0;
}
