// Code-patch switchboard: named patch sets built into the translated code, switched on or off
// by host parts (the mods' ExeFS patches, frame pacing). This build carries no patch sets: every
// lookup answers -1 ("not built in").
#pragma once

void rt_patches_init();
int rt_patch_set(const char* name);   // set number, or -1 when the build has no set of that name
int rt_patch_enabled(int set);
void rt_patch_disable(int set);
void rt_patch_switch(int set, int on);
void* rt_patch_page();                 // shared patch data page; none in this build

// Test seam: n named sets, all off, in place of the build's (NULL or 0 restores them).
void rt_patch_test_sets(const char* const* names, int n);
