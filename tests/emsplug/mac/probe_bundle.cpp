// The smallest plug-in module: no plug-in object, only the host binding.
class EmsPlugin;
EmsPlugin *create_plugin()
{
    return nullptr;
}
