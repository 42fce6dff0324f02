// Loaded by the library tests.
extern "C" int platform_test_answer()
{
    return 42;
}
