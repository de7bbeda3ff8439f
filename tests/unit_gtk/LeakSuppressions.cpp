// Fontconfig keeps the patterns of the fonts it has matched for the life of the process and frees them nowhere;
// the leak checker would report them after every test run that drew text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
