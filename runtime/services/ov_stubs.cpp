// Weak defaults of what the system-service overrides use from subsystems built elsewhere: the
// translated UI texts and the Vulkan context. Their strong definitions replace these.
#include "runtime/services/ov_system.h"

enum UiTextId : int;

__attribute__((weak)) VkCtx* vk_ctx() { return nullptr; }
__attribute__((weak)) void* vk_ctx_phys(const VkCtx*) { return nullptr; }

// The English texts of the software keyboard's ids (0 to 5).
__attribute__((weak)) const char* ui_text(UiTextId id) {
    static const char* const english[] = {"Text entry", "Enter a name", "Horse", "OK", "Cancel",
                                           "Controller: A = OK, B = Cancel"};
    int i = (int)id;
    return i >= 0 && i < 6 ? english[i] : "";
}
