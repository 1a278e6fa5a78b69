// The module's entry point. The library keeps no state of its own, so there
// is nothing to set up or tear down: every reason is answered with success.
#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
#endif
