/* A module that offers only the version entry: the host must refuse it. */
int ems_plugin_version(void *ignored, void *version)
{
    (void)ignored;
    (void)version;
    return 0;
}
