// Motion fusion: SDL's axes to the console controller's, gravity alignment, gyroscope
// integration over a quarter turn, the state ring read newest first, and the sensor going quiet.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "runtime/input/input.h"
#include "runtime/input/motion_fusion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Owns one fusion state for the length of a test. The destructor frees it, so a Fusion must not be
// copied: the copy would free the same pointer again. feed takes acceleration in g, turning rates
// in radians a second and the sample's time in nanoseconds.
struct Fusion {
    MotionFusion* m = motion_new();
    ~Fusion() { motion_free(m); }
    void feed(double ax, double ay, double az, double gx, double gy, double gz, uint64_t ns) {
        const double acc[3] = {ax, ay, az}, gyro[3] = {gx, gy, gz};
        motion_feed(m, acc, gyro, ns);
    }
};

// Converts milliseconds to the nanoseconds of the motion calls, dropping any fraction of a
// nanosecond.
constexpr uint64_t ms(double v) { return (uint64_t)(v * 1e6); }

TEST(input_motion, sdl_axes_become_the_controllers) {
    struct Case {
        float a[3], g[3];
        double acc[3], gyro[3];
    } cases[] = {
        {{0, 9.80665f, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}},
        {{0, 0, -9.80665f}, {0, 0, 1}, {0, -1, 0}, {0, -1, 0}},
        {{9.80665f, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        double acc[3], gyro[3];
        input_motion_axes(c.a, c.g, acc, gyro);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(acc[i], c.acc[i], 1e-6) << i;
            EXPECT_DOUBLE_EQ(gyro[i], c.gyro[i]) << i;
        }
    }
}

TEST(input_motion, a_quarter_turn_about_z) {
    Fusion f;
    // The first sample sets the starting time and orientation, so the 250 after it make 250 steps
    // of 4 ms: one second at a quarter revolution a second. Angles and rates come out in
    // revolutions, hence 0.25 for both, and the sample number ends at 251.
    f.feed(0, 0, -1, 0, 0, 0, ms(1000));
    for (int i = 1; i <= 250; i++) f.feed(0, 0, -1, 0, 0, kPi / 2, ms(1000) + ms(4) * i);
    MotionState s[16];
    ASSERT_EQ(motion_read(f.m, s, 16, ms(2001)), 16);
    EXPECT_EQ(s[0].sampling, 251);
    EXPECT_EQ(s[15].sampling, 236);
    EXPECT_EQ(s[0].attributes, 1u);
    EXPECT_EQ(s[0].delta_ns, 4000000);
    EXPECT_NEAR(s[0].angle[2], 0.25, 0.002);
    EXPECT_NEAR(s[0].angle[0], 0, 1e-9);
    EXPECT_NEAR(s[0].gyro[2], 0.25, 1e-6);
    EXPECT_FLOAT_EQ(s[0].acc[2], -1);
    const float dir[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(s[0].dir[i], dir[i], 0.01) << i;
    // Each state is one step older: its angle 0.001 revolutions less.
    EXPECT_NEAR(s[0].angle[2] - s[15].angle[2], 15 * 0.001, 1e-4);
    EXPECT_EQ(motion_read(f.m, s, 16, ms(2300)), 0) << "300 ms after the last sample: quiet";
    EXPECT_EQ(motion_read(f.m, s, 0, ms(2001)), 0);
}

TEST(input_motion, the_ring_holds_64_states) {
    Fusion f;
    for (int i = 0; i < 100; i++) f.feed(0, 0, -1, 0, 0, 0, ms(4) * (i + 1));
    // Room for more states than the ring holds, so the 64 returned is the ring's own limit. The
    // newest is number 100 and the oldest 100 - 63 = 37.
    MotionState s[80];
    ASSERT_EQ(motion_read(f.m, s, 80, ms(400)), 64);
    EXPECT_EQ(s[0].sampling, 100);
    EXPECT_EQ(s[63].sampling, 37);
    Fusion empty;
    EXPECT_EQ(motion_read(empty.m, s, 8, ms(1)), 0);
}

TEST(input_motion, gravity_sets_up_and_weak_gravity_the_identity) {
    struct Case {
        double acc[3];
        float dir[9];
    } cases[] = {
        {{0, 0, -0.1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},   // below 0.5 g: up is z
        {{0, 0, -1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // Lying on its side: up along -x, the reference axis becomes y.
        {{1, 0, 0}, {0, 0, -1, 1, 0, 0, 0, -1, 0}},
    };
    for (const Case& c : cases) {
        Fusion f;
        f.feed(c.acc[0], c.acc[1], c.acc[2], 0, 0, 0, ms(10));
        MotionState s;
        ASSERT_EQ(motion_read(f.m, &s, 1, ms(11)), 1);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(s.dir[i], c.dir[i], 1e-6) << c.acc[0] << " " << c.acc[2] << " " << i;
    }
}

TEST(input_motion, a_long_gap_counts_as_one_step) {
    Fusion f;
    f.feed(0, 0, -1, 0, 0, 0, ms(100));
    f.feed(0, 0, -1, 0, 0, 1, ms(160));
    f.feed(0, 0, -1, 0, 0, 1, ms(170));
    MotionState s[2];
    ASSERT_EQ(motion_read(f.m, s, 2, ms(171)), 2);
    // The 60 ms gap is counted as 4 ms, while the 10 ms step is taken as it is. At 1 radian a
    // second the angle is therefore 0.014 radians, not 0.07.
    EXPECT_EQ(s[1].delta_ns, 4000000) << "60 ms";
    EXPECT_EQ(s[0].delta_ns, 10000000);
    EXPECT_NEAR(s[0].angle[2], 0.014 / (2 * kPi), 1e-7);
}

TEST(input_motion, gravity_pulls_a_drifted_orientation_back) {
    Fusion f;
    f.feed(0, 0, -1, 0, 0, 0, ms(4));
    // A quick turn about x tips the estimate; then the pad lies still.
    for (int i = 2; i <= 26; i++) f.feed(0, 0, -1, 2, 0, 0, ms(4) * i);
    MotionState s;
    motion_read(f.m, &s, 1, ms(104));
    double tilted = std::fabs(s.dir[5]);
    EXPECT_GT(tilted, 0.1) << "r2.y after 0.2 rad";
    for (int i = 27; i <= 1500; i++) f.feed(0, 0, -1, 0, 0, 0, ms(4) * i);
    motion_read(f.m, &s, 1, ms(6000));
    EXPECT_LT(std::fabs(s.dir[5]), tilted / 10) << "the estimate turned back toward gravity";
    EXPECT_NEAR(s.dir[8], 1, 1e-4);
    motion_restart(f.m);
    f.feed(0, 0, -1, 0, 0, 0, ms(6004));
    motion_read(f.m, &s, 1, ms(6005));
    EXPECT_FLOAT_EQ(s.angle[0], 0) << "a restart clears the angles";
}

TEST(input_motion, the_rest_state) {
    // Zero attributes and sample number 0 tell the rest state from a live sample, whose attributes
    // are 1 and whose numbers start at 1.
    const MotionState& r = motion_rest();
    EXPECT_EQ(r.acc[2], -1);
    EXPECT_EQ(r.dir[0], 1);
    EXPECT_EQ(r.dir[4], 1);
    EXPECT_EQ(r.dir[8], 1);
    EXPECT_EQ(r.attributes, 0u);
    EXPECT_EQ(r.sampling, 0);
}

}  // namespace
