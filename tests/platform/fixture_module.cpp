// A module loaded from inside a fixture bundle, for the bundle lookup.
extern "C" __attribute__((visibility("default"))) int platform_fixture_module()
{
    return 1;
}
