// --probe-vkexec end to end on the validated device with synchronization validation, in the three
// memory modes: every part line with the figures its checks count (the census pair that drew, the
// texels its triangle covered and the pages verify mode compared depend on the fixture shaders
// and timing and are only required to be there), exit code 0.
#include <regex>

#include "tests/common/test_util.h"

namespace {

// Splits on '\n' and drops the separators. Blank lines inside the text stay as empty strings, but
// a final newline adds no extra entry: "a\n\nb\n" gives "a", "", "b", and empty text gives an
// empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a newline runs to the end of the text; at then becomes size + 1,
        // which ends the loop.
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

}  // namespace

TEST(vk_exec_probe, every_part_passes_in_each_memory_mode) {
    // The expected lines are regular expressions, so literal parentheses, dots and plus signs need
    // a doubled backslash. This one is shared by the verify and mirror cases.
    const std::string mirror_passed =
        "probe-vkexec: mirror part passed \\(B2B and fill in a VRAM mirror written back by the fence, a CPU write "
        "between submissions mirrored, CPU bytes beside a fill kept, 16384 bytes compared\\)";
    // Holds what varies between runs: the QUIL_MEMORY value and the patterns for the two output
    // lines that depend on it. In import mode both parts must report themselves as skipped.
    struct Case {
        const char* mode;
        std::string mirror_line, verify_line;
    } cases[] = {
        {"verify", mirror_passed,
         "probe-vkexec: verify part passed \\([1-9][0-9]* pages of mirrors compared with guest memory after their "
         "submissions, [0-9]+ skipped as written since, 0 mismatches\\)"},
        {"mirror", mirror_passed, "probe-vkexec: verify part skipped \\(memory mode mirror\\)"},
        {"import", "probe-vkexec: mirror part skipped \\(memory mode import\\)",
         "probe-vkexec: verify part skipped \\(memory mode import\\)"},
    };
    for (const Case& c : cases) {
        // Names the mode in failure messages, which would otherwise look alike for all three
        // passes of the loop.
        SCOPED_TRACE(c.mode);
        // Made anew for each mode, with both cache paths inside it, so that a run does not start
        // from the caches of the mode before.
        TempDir tmp;
        // The patterns below rely on these settings: the last line must report synchronization
        // validation on, and the zero part's line ends in QUIL_FIX_ZERO=1.
        const ProgramRun r = run_program(QUIL_EXE, {"--probe-vkexec"},
                                         {{std::string("QUIL_MEMORY=") + c.mode, "QUIL_VK_VALIDATION=1",
                                           "QUIL_FIX_ZERO=1", "TMPDIR=" + tmp.path,
                                           "QUIL_SHADER_CACHE=" + tmp.at("shaders"),
                                           "QUIL_PIPELINE_CACHE=" + tmp.at("pipeline-cache.bin")}});
        // A fatal check: it leaves the whole test, so later modes do not run after a bad exit
        // code.
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        std::vector<std::string> out = lines_of(r.out);
        // The pipeline self-test's own lines come first.
        while (!out.empty() && out.front().rfind("probe-vkexec: ", 0) != 0) out.erase(out.begin());
        // Matched by position, so a new part's pattern goes where the probe prints its line.
        // Counts that may vary use [1-9][0-9]*, which still rejects zero; the skipped pages use
        // [0-9]+, which allows it. Fixed counts follow from the target size: 256x144 is 36864
        // texels, and the indirect part compares twice that, 73728.
        const std::vector<std::string> want = {
            "probe-vkexec: sync part passed \\(111 submissions, fences 1\\.\\.111, 110 completion callbacks in submit "
            "order on the completion thread, guest word visible after fence_wait, finish drained, present [1-9][0-9]*x"
            "[1-9][0-9]* exact, 0 validation errors\\)",
            "probe-vkexec: clear part passed \\(RGBA8 \\+ D32 256x144: image clears outside a pass, scissored "
            "attachment clears in a pass on 2048 texels, read back exact, 0 validation errors\\)",
            "probe-vkexec: draw part passed \\(pipeline self-test; one triangle of census pair [1-9][0-9]* changed "
            "[1-9][0-9]* of 36864 texels of the cleared RGBA8 target; 4 census compute shaders dispatched; 0 "
            "validation errors\\)",
            "probe-vkexec: layout part passed \\(the same draw through independent sets 0 and 1 and the shared set 0: "
            "36864 of 36864 texels equal\\)",
            "probe-vkexec: xfer part passed \\(B2B between CPU-visible pools, B2T \\+ T2B round trip and T2T of a "
            "64x64 RGBA8 texture exact, CLEAR_TEX exact, event WRITE \\+ ADD, timestamp and samples-passed reports "
            "in guest memory after fence_wait, 36864 bytes compared, 0 validation errors\\)",
            "probe-vkexec: indirect part passed \\(DrawElementsIndirect with GPU-copied arguments: count 3 "
            "texel-equal to the direct draw, count 0 draws nothing, 73728 texels compared; 4 census compute shaders "
            "dispatched indirectly\\)",
            "probe-vkexec: nvnx part passed \\(ClearBuffer then ReportValue in GPU order, a CPU-invisible pool fill "
            "copied out, Downsample 64x64 -> 32x32 within 1 of the 2x2 average, stencil view aspect of D24S8, 4224 "
            "bytes compared\\)",
            "probe-vkexec: c0 and zero parts passed \\(c0 tables, dispatch size, point size and base instance at "
            "their offsets, unbound slots zero; 16384 bytes of an unwritten physical-pool texture read zero, "
            "QUIL_FIX_ZERO=1\\)",
            c.mirror_line,
            "probe-vkexec: transform feedback part passed \\(TR9's shader a2f7735bb66a8479: two draws in one Begin "
            "and End, the records in guest memory and through a GPU copy, a full buffer dropping the rest, an "
            "instanced draw, 72 floats compared, target unchanged under discard\\)",
            c.verify_line,
            "probe-vkexec: synchronization validation on, 0 hazards",
        };
        // Must be fatal, because the loop below indexes out by the size of want. It also catches
        // output in which no line had the probe's prefix, since the trimming above then leaves out
        // empty.
        ASSERT_EQ(out.size(), want.size()) << r.out;
        // regex_match needs the whole line to fit, so extra text at either end fails. EXPECT lets
        // the loop go on and report each line that differs.
        for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(std::regex_match(out[i], std::regex(want[i]))) << out[i];
    }
}
