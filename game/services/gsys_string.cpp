/*
 * Formats into a stack buffer first, so the string's own text may be an argument of its new text.
 */
#include "game/services/gsys_string.h"

#include <cstdarg>

#include "platform_modules/plt.h"

char* gsys_string_printf(OwnedString* s, const char* fmt, ...) {
    char text[kGsysStringFormatMax];
    text[0] = 0;
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        plt_vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    owned_string_assign(s, text);
    return s->text;
}
