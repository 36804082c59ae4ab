// Placeholder until the stamping tool lands.
int main()
{
    return 0;
}
