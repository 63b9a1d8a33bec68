// A library under an add-in name that lacks the add-in entry point; the
// reader must skip it.
extern "C" __attribute__((visibility("default"))) int SomethingElse()
{
    return 1;
}
