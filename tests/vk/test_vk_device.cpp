// The Vulkan instance and device on this machine's driver, the device choice and the settings
// read at device creation, validation counting, the device-loss report, capabilities and
// breadcrumbs, and the --probe-vkdevice mode.
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "runtime/vk/vk_internal.h"

namespace {

using vk_device = VkValidated;
using vk_caps_device = VkValidated;

// The usual two calls: the first asks for the count, the second fills the array, which must be
// sized in between.
std::vector<std::string> offered_extensions(VkPhysicalDevice d) {
    uint32_t n = 0;
    vkEnumerateDeviceExtensionProperties(d, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> e(n);
    vkEnumerateDeviceExtensionProperties(d, nullptr, &n, e.data());
    std::vector<std::string> out;
    for (auto& x : e) out.push_back(x.extensionName);
    return out;
}

bool offered(const std::vector<std::string>& list, const char* name) {
    for (auto& s : list)
        if (s == name) return true;
    return false;
}

// Shuts the device down at the end of its scope, after the settings of the test are restored, so
// that later tests in the same process get a device made with the default settings.
struct ShutdownAtEnd {
    // Locals are destroyed in reverse order, so a test must declare this object before its
    // ScopedEnv objects. Declared after them, it would run while the test's settings are still in
    // force.
    ~ShutdownAtEnd() { vk_shutdown(); }
};

// A new device made under the current environment; its log in *log.
VkCtx* fresh_device(std::string* log = nullptr) {
    // Settings are read when a device is made, so an existing one must be shut down first. Callers
    // store the result in the fixture's vk, which is null if creation failed.
    vk_shutdown();
    VkCtx* c = nullptr;
    // The log is captured even when the caller passes no string; it is then dropped.
    std::string text = capture_stderr([&] { c = vk_test_device(); });
    if (log) *log = text;
    return c;
}

}  // namespace

TEST_F(vk_device, context_matches_what_the_driver_reports) {
    uint32_t nf = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(vk->phys, &nf, nullptr);
    std::vector<VkQueueFamilyProperties> fam(nf);
    vkGetPhysicalDeviceQueueFamilyProperties(vk->phys, &nf, fam.data());
    // Must hold before the family's entry is read from fam below.
    ASSERT_LT(vk->gfx_family, nf);
    // Masking first lets the family have further abilities, such as transfer, while both of these
    // bits are required.
    EXPECT_EQ(fam[vk->gfx_family].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT),
              (VkQueueFlags)(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT));
    // At most four queues are used: a family offering 16 gives 4, a family offering 1 gives 1.
    EXPECT_EQ(vk->gfx_queue_count, std::min(fam[vk->gfx_family].queueCount, 4u));
    if (nf == 1) {   // one family: transfer shares the graphics queue, no compute-only family
        EXPECT_EQ(vk->xfer_family, vk->gfx_family);
        EXPECT_EQ(vk->xfer_shared, 1);
        EXPECT_EQ(vk->xfer_queue, vk->gfx_queue);
        // All bits set stands for "no such family".
        EXPECT_EQ(vk->comp_family, ~0u);
    }
    // Chained into the properties query below, so that the driver fills in its import alignment in
    // the same call.
    VkPhysicalDeviceExternalMemoryHostPropertiesEXT host = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
    VkPhysicalDeviceProperties2 p2 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &host};
    vkGetPhysicalDeviceProperties2(vk->phys, &p2);
    EXPECT_EQ(vk->min_imported_host_alignment, host.minImportedHostPointerAlignment);
    EXPECT_GE(vk->props.apiVersion, VK_API_VERSION_1_3);
    uint64_t v = ~0ull;
    EXPECT_EQ(vkGetSemaphoreCounterValue(vk->device, vk->timeline, &v), VK_SUCCESS);
    EXPECT_NE(vk->vma, nullptr);
    EXPECT_EQ(vk_ctx(), &g_vk);
}

TEST_F(vk_device, optional_flags_follow_the_offered_extensions) {
    auto ext = offered_extensions(vk->phys);
    struct Row {
        const char* name;
        // A pointer to member, so that one loop can read a different flag of the context for each
        // row.
        int VkCtx::*flag;
    } rows[] = {
        {"VK_EXT_custom_border_color", &VkCtx::has_custom_border_color},
        {"VK_EXT_extended_dynamic_state", &VkCtx::has_eds},
        {"VK_EXT_extended_dynamic_state2", &VkCtx::has_eds2},
        {"VK_EXT_extended_dynamic_state3", &VkCtx::has_eds3},
        {"VK_EXT_vertex_input_dynamic_state", &VkCtx::has_vertex_input_dynamic_state},
        {"VK_EXT_conditional_rendering", &VkCtx::has_conditional_rendering},
        {"VK_EXT_transform_feedback", &VkCtx::has_transform_feedback},
        {"VK_EXT_provoking_vertex", &VkCtx::has_provoking_vertex},
        {"VK_EXT_robustness2", &VkCtx::has_robustness2},
        {"VK_EXT_fragment_shader_interlock", &VkCtx::has_fragment_shader_interlock},
        {"VK_EXT_memory_budget", &VkCtx::has_memory_budget},
        {"VK_AMD_buffer_marker", &VkCtx::has_buffer_marker},
    };
    // Checked in both directions: an offered extension must have its flag set to exactly 1, and
    // one that is not offered must leave it 0.
    for (const Row& r : rows) EXPECT_EQ(vk->*r.flag, offered(ext, r.name) ? 1 : 0) << r.name;
    // The fault flag also needs the deviceFault feature.
    if (!offered(ext, "VK_EXT_device_fault")) {
        EXPECT_EQ(vk->has_device_fault, 0);
    }
    // Without both feedback-loop extensions the strategy is a pass restart.
    if (!offered(ext, "VK_KHR_dynamic_rendering_local_read")) {
        EXPECT_EQ(vk->feedback, 1);
    }
}

// vk_pick_device works on plain candidate records, so these cases need no real GPUs. A record
// holds the name, type, API version, the missing extension or null, and whether a suitable queue
// family exists.
TEST(vk_device_choice, picks_by_index_name_type_and_order) {
    const uint32_t v13 = VK_API_VERSION_1_3, v12 = VK_API_VERSION_1_2;
    const int D = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, I = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU,
              C = VK_PHYSICAL_DEVICE_TYPE_CPU;
    const VkDevCand two_discrete[] = {{"GPU A", D, v13, nullptr, 1}, {"GPU B", D, v13, nullptr, 1}};
    const VkDevCand second_lacks[] = {{"GPU A", D, v13, nullptr, 1}, {"GPU B", D, v13, "VK_KHR_push_descriptor", 1}};
    // Ordered from the least to the most preferred type, so that choosing the discrete GPU cannot
    // be a result of its place in the list.
    const VkDevCand mixed[] = {{"llvmpipe", C, v13, nullptr, 1}, {"Intel UHD", I, v13, nullptr, 1},
                               {"AMD Radeon RX 6800", D, v13, nullptr, 1}};
    // The "nothing usable" case passes a count of 2 and so leaves out the third entry, the one
    // usable device.
    const VkDevCand old_and_no_queue[] = {{"Old", D, v12, nullptr, 1}, {"Headless", D, v13, nullptr, 0},
                                          {"llvmpipe", C, v13, nullptr, 1}};
    struct Case {
        const char* what;
        const VkDevCand* c;
        // An index of -1 means that no index was requested; as a wanted result, -1 means that no
        // device was chosen.
        int n, index;
        const char* name;
        int want;
        const char* log;   // a line the choice must log
    } cases[] = {
        {"two discrete: the first", two_discrete, 2, -1, nullptr, 0, "vk: gpu 1: GPU B (type 2, api 1.3.0)"},
        {"index on a device lacking an extension", second_lacks, 2, 1, nullptr, -1,
         "vk: QUIL_GPU_INDEX=1 is not usable (see above)"},
        {"the lacking device is logged as skipped", second_lacks, 2, 1, nullptr, -1,
         "vk: gpu 1 skipped: missing extension VK_KHR_push_descriptor"},
        {"discrete over integrated over cpu", mixed, 3, -1, nullptr, 2, ""},
        {"index wins over type", mixed, 3, 0, nullptr, 0, ""},
        {"name, any case, any position", mixed, 3, -1, "radeon", 2, ""},
        {"name narrows the choice", mixed, 3, -1, "uhd", 1, ""},
        {"name matching nothing", mixed, 3, -1, "geforce", -1, "vk: no usable gpu matches QUIL_GPU_NAME=geforce"},
        {"old api and no queue family are skipped", old_and_no_queue, 3, -1, nullptr, 2,
         "vk: gpu 0 skipped: Vulkan below 1.3"},
        {"no present family", old_and_no_queue, 3, 1, nullptr, -1,
         "vk: gpu 1 skipped: no graphics+compute+present queue family"},
        {"nothing usable", old_and_no_queue, 2, -1, nullptr, -1,
         "vk: no device with Vulkan 1.3 and the required extensions (see above)"},
    };
    for (const Case& k : cases) {
        // Neither a list position nor the "none" result, so it cannot match a wanted value by
        // accident.
        int got = -2;
        std::string log = capture_stderr([&] { got = vk_pick_device(k.c, k.n, k.index, k.name); });
        EXPECT_EQ(got, k.want) << k.what;
        EXPECT_NE(log.find(k.log), std::string::npos) << k.what << "\n" << log;
    }
}

// The results are 0 for off, 1 for a pass restart and 2 for the feedback-loop layout. "0" turns
// feedback off whether or not the layout is supported; unset picks 2 with support and 1 without;
// "restart" gives 1 even with support.
TEST(vk_device_choice, feedback_setting) {
    struct Case {
        const char* value;
        int supported, want;
    } cases[] = {
        {nullptr, 1, 2}, {nullptr, 0, 1}, {"0", 1, 0},  {"0", 0, 0},
        {"restart", 1, 1}, {"layout", 1, 2}, {"1", 0, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(vk_feedback_mode(k.value, k.supported), k.want) << (k.value ? k.value : "unset") << " " << k.supported;
}

TEST_F(vk_device, selftest_passes_and_leaves_the_timeline_at_one) {
    EXPECT_EQ(vk_selftest(), 0);
    uint64_t v = 0;
    vkGetSemaphoreCounterValue(vk->device, vk->timeline, &v);
    // Exactly 1 needs a timeline that nothing has advanced before the self-test, since a new
    // device starts at 0.
    EXPECT_EQ(v, 1u);
}

TEST_F(vk_device, shutdown_and_a_new_device) {
    vk_shutdown();
    EXPECT_EQ(vk_ctx(), nullptr);
    // The global context itself is cleared; it is not just hidden behind a null vk_ctx().
    EXPECT_EQ(g_vk.device, VK_NULL_HANDLE);
    vk_shutdown();   // a second shut-down does nothing
    // Assigned again because the fixture's pointer was taken from the device that has just been
    // shut down.
    vk = vk_test_device();
    ASSERT_NE(vk, nullptr);
    EXPECT_NE(vk->device, VK_NULL_HANDLE);
    // Starts at a value other than the expected 0, so the check passes only if the query wrote it.
    uint64_t v = 7;
    vkGetSemaphoreCounterValue(vk->device, vk->timeline, &v);
    EXPECT_EQ(v, 0u) << "a new device starts a new timeline";
}

TEST_F(vk_device, shader_cache_folder_next_to_the_executable_unless_set) {
    // Declared first so that it is destroyed last, after both environment changes in this test
    // have been undone.
    ShutdownAtEnd end;
    {
        // Device creation is expected to set the variable itself when it finds it missing. The
        // inner scope ends this case before the second one sets a folder of its own.
        ScopedEnv unset("MESA_SHADER_CACHE_DIR", nullptr);
        ASSERT_NE(vk = fresh_device(), nullptr);
        char exe[4096];
        // readlink does not terminate the string, so one byte is kept back for the zero added
        // below.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        exe[n] = 0;
        // Copies up to and including the last slash: /a/b/tests gives /a/b/mesa-cache.
        std::string want = std::string(exe, strrchr(exe, '/') + 1) + "mesa-cache";
        const char* got = getenv("MESA_SHADER_CACHE_DIR");
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(want, got);
    }
    const TempDir cache;
    ScopedEnv set("MESA_SHADER_CACHE_DIR", cache.c_str());
    ASSERT_NE(vk = fresh_device(), nullptr);
    // A folder that was already set must come through device creation unchanged.
    EXPECT_STREQ(getenv("MESA_SHADER_CACHE_DIR"), cache.c_str());
}

TEST_F(vk_device, vram_limit_holds_nothing_without_a_plain_device_local_type) {
    ShutdownAtEnd end;
    // This machine's only memory type is device-local and host-visible at once.
    bool plain = false;
    for (uint32_t t = 0; t < vk->mem_props.memoryTypeCount; t++)
        plain |= vk->mem_props.memoryTypes[t].propertyFlags == VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // The loop compares the flags for equality, so a type that is device-local and also
    // host-visible does not count as plain. One plain type is enough to skip the test.
    if (plain) GTEST_SKIP() << "the device has a plain device-local type";
    ScopedEnv limit("QUIL_VRAM_LIMIT", "1024");
    std::string log;
    ASSERT_NE(vk = fresh_device(&log), nullptr);
    EXPECT_EQ(vk->vram_held, 0u);
    EXPECT_NE(log.find("vk: QUIL_VRAM_LIMIT=1024: no device-local heap larger than that, nothing held"), std::string::npos)
        << log;
}

TEST(vk_device_validation, errors_are_counted_and_logged) {
    VkCtx* vk = vk_test_device();
    ASSERT_NE(vk, nullptr);
    ASSERT_TRUE(vk->validation);
    // The totals run on across devices and earlier tests, so the checks compare against their
    // values from before the bad call.
    int before = vk_validation_errors_total(), msgs = vk_validation_messages_total();
    std::string log = capture_stderr([&] {
        VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bi.size = 256;
        bi.usage = 0;   // no usage bit: invalid
        VkBuffer b = VK_NULL_HANDLE;
        // The layer reports the mistake but may still let the call through to the driver, so a
        // buffer that was created has to be destroyed.
        if (vkCreateBuffer(vk->device, &bi, nullptr, &b) == VK_SUCCESS) vkDestroyBuffer(vk->device, b, nullptr);
    });
    // A lower bound, because one invalid call may raise more than one message.
    EXPECT_GE(vk_validation_errors_total(), before + 1);
    EXPECT_GE(vk_validation_messages_total(), msgs + 1);
    EXPECT_NE(log.find("vk validation error: "), std::string::npos) << log;
    // Errors of a destroyed device stay counted.
    int total = vk_validation_errors_total();
    vk_shutdown();
    EXPECT_EQ(vk_validation_errors_total(), total);
}

// Warnings, performance ones among them, take nothing from the errors' share of the log: after
// 600 warnings the first errors are still written out.
TEST(vk_device_validation, errors_after_many_warnings_are_still_logged) {
    // In a process of its own, so that the 600 warnings do not use up the log's share for other
    // tests and earlier messages do not count here.
    in_child([] {
        VkCtx* vk = vk_test_device();
        ASSERT_NE(vk, nullptr);
        ASSERT_TRUE(vk->validation);
        // An extension function, so it is fetched through the instance instead of being linked
        // directly.
        auto submit = (PFN_vkSubmitDebugUtilsMessageEXT)vkGetInstanceProcAddr(vk->instance, "vkSubmitDebugUtilsMessageEXT");
        ASSERT_NE(submit, nullptr);
        auto message = [&](VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT type,
                           const char* text) {
            VkDebugUtilsMessengerCallbackDataEXT d = {VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
            d.pMessageIdName = "TEST";
            d.pMessage = text;
            // Sends the message through the instance's debug messengers, the path the validation
            // layer's own messages take.
            submit(vk->instance, severity, type, &d);
        };
        const int before = vk_validation_errors_total();
        const std::string log = capture_stderr([&] {
            // 600 is more than the 500 lines allowed for warnings, so their cap has been reached
            // before the error arrives.
            for (int i = 0; i < 600; i++)
                message(VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
                        "a performance warning");
            message(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT,
                    "the first error");
        });
        EXPECT_LE(count_of(log, "vk validation warning: "), 500) << "the warnings' own cap";
        EXPECT_NE(log.find("vk validation error: the first error"), std::string::npos);
        // An exact count: the warnings must not add to the error total.
        EXPECT_EQ(vk_validation_errors_total(), before + 1);
        vk_shutdown();
    });
}

TEST(vk_device_fault, device_loss_report_once_per_process) {
    // The report is made once per process, so a child process keeps it from being spent for other
    // tests, or by them.
    in_child([] {
        ASSERT_NE(vk_test_device(), nullptr);
        // An error other than device loss is silent and does not use up the single report: the
        // device-loss call that follows still prints.
        std::string other = capture_stderr([] { vk_device_fault_report(VK_ERROR_OUT_OF_DEVICE_MEMORY); });
        EXPECT_EQ(other, "");
        std::string first = capture_stderr([] { vk_device_fault_report(VK_ERROR_DEVICE_LOST); });
        if (!g_vk.has_device_fault) {
            EXPECT_NE(first.find("vk: device lost; no fault report (VK_EXT_device_fault not enabled)"), std::string::npos)
                << first;
        }
        // Without buffer markers the report has no breadcrumb line.
        if (!g_vk.has_buffer_marker) {
            EXPECT_EQ(first.find("breadcrumbs"), std::string::npos) << first;
        }
        // The same call again in the same process must print nothing.
        std::string second = capture_stderr([] { vk_device_fault_report(VK_ERROR_DEVICE_LOST); });
        EXPECT_EQ(second, "");
    });
}

TEST(vk_device_probe, probe_prints_its_device_and_passes) {
    ProgramRun r = run_program(QUIL_EXE, {"--probe-vkdevice"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    // The device line against the driver's own answers.
    VkCtx* vk = vk_test_device();
    ASSERT_NE(vk, nullptr);
    char want[512];
    snprintf(want, sizeof want, "probe-vkdevice: device 0 \"%s\" api %u.%u.%u", vk->props.deviceName,
             VK_API_VERSION_MAJOR(vk->props.apiVersion), VK_API_VERSION_MINOR(vk->props.apiVersion),
             VK_API_VERSION_PATCH(vk->props.apiVersion));
    // A prefix match on name and version; the rest of the line is left to the alignment check
    // below.
    EXPECT_EQ(out[0].rfind(want, 0), 0u) << out[0];
    char align[64];
    // The # flag adds the 0x prefix: an alignment of 4096 is searched for as 0x1000.
    snprintf(align, sizeof align, "host import alignment %#x", vk->min_imported_host_alignment);
    EXPECT_NE(out[0].find(align), std::string::npos) << out[0];
    EXPECT_EQ(out[1].rfind("probe-vkdevice: optional: custom_border=", 0), 0u) << out[1];
    EXPECT_NE(out[1].find(" validation=1"), std::string::npos) << out[1];
    EXPECT_EQ(out[2], "probe-vkdevice: synchronization validation on, 0 hazards");
    EXPECT_EQ(out[3], "probe-vkdevice: passed (validation errors 0)");
}

TEST(vk_device_probe, without_a_display_the_device_is_made_headless) {
    // Both variables are removed because either one could lead the program to a display; they come
    // back at the end of the test.
    ScopedEnv x11("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    ProgramRun r = run_program(QUIL_EXE, {"--probe-vkdevice"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("the device is created headless"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("probe-vkdevice: passed (validation errors 0)"), std::string::npos) << r.out << r.err;
}

// ---------------------------------------------------------------------------------------------
// Capabilities and breadcrumbs

TEST(vk_caps, storage_buffer_alignment_setting) {
    // A setting can raise the device's alignment but not lower it: 64 over a device value of 4
    // gives 64, while 32 under 64 leaves 64. 48 is ignored because it is not a power of two, and
    // hexadecimal is accepted, 0x100 giving 256.
    struct Case {
        uint32_t device;
        const char* value;
        uint32_t want;
    } cases[] = {
        {4, nullptr, 4}, {4, "64", 64}, {4, "48", 4}, {64, "32", 64}, {64, "64", 64}, {16, "0x100", 256}, {16, "", 16},
        {16, "0", 16},
    };
    for (const Case& k : cases)
        EXPECT_EQ(vk_caps_ssbo_limit(k.device, k.value), k.want) << k.device << " " << (k.value ? k.value : "unset");
}

TEST(vk_caps, subgroup_pinning) {
    const VkShaderStageFlags req = VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    struct Case {
        // The stages come back when control and pin are both set and the wanted size lies within
        // min and max, both ends included. With 32 to 64, sizes 32 and 64 pin and 16 gives 0; a
        // device fixed at 8 cannot give 32.
        int control, pin;
        uint32_t min, max, want;
        VkShaderStageFlags stages;
    } cases[] = {
        {1, 1, 32, 64, 32, req}, {1, 1, 32, 64, 64, req}, {1, 1, 32, 64, 16, 0}, {1, 1, 8, 8, 32, 0},
        {0, 1, 32, 64, 32, 0},   {1, 0, 32, 64, 32, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(vk_caps_sg_pin(k.control, k.pin, k.min, k.max, k.want, req), k.stages)
            << k.control << k.pin << " " << k.min << "-" << k.max << " want " << k.want;
}

TEST(vk_caps, driver_version_text_by_vendor) {
    struct Case {
        uint32_t vendor, version;
        const char* want;
    } cases[] = {
        {0x8086, (27u << 14) | 5, "27.5"},
        {0x10de, (535u << 22) | (98u << 14) | (3u << 6) | 1, "535.98.3.1"},
        {0x1002, VK_MAKE_API_VERSION(0, 2, 0, 279), "2.0.279"},
        {0x10005, 1, "0.0.1"},
    };
    for (const Case& k : cases) {
        char buf[48];
        vk_caps_driver_version(k.vendor, k.version, buf, sizeof buf);
        EXPECT_STREQ(buf, k.want) << std::hex << k.vendor;
    }
}

// The top four bits are the kind and the low 28 bits the number, so 0x0fffffff under kind 7 reads
// as 268435455. Kinds 8 and 15 are unknown and show the whole word in hexadecimal; a word of zero
// means that nothing has been recorded.
TEST(vk_caps, breadcrumb_words_read_as_kind_and_number) {
    struct Case {
        uint32_t code;
        const char* want;
    } cases[] = {
        {0, "nothing yet"},
        {(1u << 28) | 5, "the start of a part of submission 5"},
        {(2u << 28) | 9, "the end of submission 9"},
        {(3u << 28) | 1, "the start of upload batch 1"},
        {(4u << 28) | 7, "the end of upload batch 7"},
        {(5u << 28), "ASTC decode chunk 0"},
        {(6u << 28) | 3, "the start of present 3"},
        {(7u << 28) | 0x0fffffff, "the end of present 268435455"},
        {(8u << 28), "unknown code 0x80000000"},
        {0xf0000001u, "unknown code 0xf0000001"},
    };
    for (const Case& k : cases) {
        char buf[96];
        vk_crumb_describe(k.code, buf, sizeof buf);
        EXPECT_STREQ(buf, k.want) << std::hex << k.code;
    }
}

TEST_F(vk_caps_device, derived_from_this_device) {
    VkPhysicalDeviceFeatures f;
    vkGetPhysicalDeviceFeatures(vk->phys, &f);
    EXPECT_EQ(vk_caps.float64, (int)f.shaderFloat64);
    EXPECT_EQ(vk_caps.amd, vk->props.vendorID == 0x1002);
    uint32_t limit = (uint32_t)vk->props.limits.minStorageBufferOffsetAlignment;
    // An alignment of 4 bytes or less is stored as 0; a larger one is kept as it is, so 16 stays
    // 16.
    EXPECT_EQ(vk_caps.sbuf_align, limit <= 4 ? 0u : limit);
    EXPECT_EQ(vk_caps.sg_size, 32u);
    // Without buffer markers the breadcrumbs stay off: recording one does nothing.
    if (!vk->has_buffer_marker) {
        // Only the report's own line counts: other threads of the device may log meanwhile.
        std::string out = capture_stderr([] { vk_crumbs_report(); });
        EXPECT_EQ(out.find("GPU breadcrumbs"), std::string::npos) << out;
    }
}

TEST_F(vk_caps_device, settings_switch_float64_alignment_and_libraries_off) {
    // Declared ahead of the three settings below, so that the device made under them is shut down
    // after they are restored.
    ShutdownAtEnd end;
    VkPhysicalDeviceFeatures f;
    vkGetPhysicalDeviceFeatures(vk->phys, &f);
    // Read before the new device is made, because the alignment setting also changes the limit
    // kept in the context's properties, as checked below.
    uint32_t device_align = (uint32_t)vk->props.limits.minStorageBufferOffsetAlignment;
    ScopedEnv no64("QUIL_VK_NO_FLOAT64", "1"), align("QUIL_VK_SSBO_ALIGN", "256"), gpl("QUIL_GPL", "0");
    std::string log;
    ASSERT_NE(vk = fresh_device(&log), nullptr);
    EXPECT_EQ(vk_caps.float64, 0);
    char want[96];
    // The log must show both what the hardware offers and that the setting turned it off, so the
    // first number comes from the driver and the second is fixed at 0.
    snprintf(want, sizeof want, "vk caps: shaderFloat64 %d (enabled 0)", (int)f.shaderFloat64);
    EXPECT_NE(log.find(want), std::string::npos) << log;
    // The setting only raises the alignment, so a device that already needs 256 or more would not
    // show its effect.
    if (device_align < 256) {
        EXPECT_EQ(vk->props.limits.minStorageBufferOffsetAlignment, 256u);
        EXPECT_EQ(vk_caps.sbuf_align, 256u);
    }
    EXPECT_EQ(vk_caps.gpl, 0);
    // The reason "off by QUIL_GPL=0" is looked for only where the device could have used fast
    // linking; elsewhere the zero checked above is all that can be said.
    if (log.find("fast-link yes (graphicsPipelineLibrary 1") != std::string::npos) {
        EXPECT_NE(log.find("vk caps: gpl no fast-link yes (graphicsPipelineLibrary 1, off by QUIL_GPL=0)"), std::string::npos)
            << log;
    }
}
