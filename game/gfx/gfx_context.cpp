// The least form of a renderer context of its own, as the save-data job makes one per job: it
// records nothing yet; it can only be destroyed.
#include "game/gfx/gfx_recording.h"
#include "platform_modules/plt.h"

namespace {

[[noreturn]] void not_built(RendererContext*) { plt_fatal("renderer context: recording into a context of its own is not built yet"); }
void apply_not_built(RendererContext* c, const Rectangle*, uint8_t) { not_built(c); }
void destroy(RendererContext*) {}
void destroy_and_free(RendererContext* c) { plt_operator_delete(c); }

const RendererContextOps kOwnContextOps = {apply_not_built, apply_not_built, not_built, not_built, not_built,
                                           not_built,       not_built,       destroy,   destroy_and_free};

}  // namespace

void rdr_context_create(RendererContext* ctx) { ctx->ops = &kOwnContextOps; }
