// The web-process module's bytes, built by the same build and carried inside the executable; the engine adapter
// writes them to a folder at start and points WebKitGTK at that folder.
#ifndef LANTERNFOLD_WEB_EXTENSION_PATH
#error "LANTERNFOLD_WEB_EXTENSION_PATH must name the built web-process module"
#endif

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global LanternfoldWebExtensionBegin\n"
        ".hidden LanternfoldWebExtensionBegin\n"
        "LanternfoldWebExtensionBegin:\n"
        ".incbin \"" LANTERNFOLD_WEB_EXTENSION_PATH "\"\n"
        ".global LanternfoldWebExtensionEnd\n"
        ".hidden LanternfoldWebExtensionEnd\n"
        "LanternfoldWebExtensionEnd:\n"
        ".previous\n");
