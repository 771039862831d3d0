// Motion-sensor fusion: a complementary filter over the gamepad's gyroscope and accelerometer
// into a ring of the console's six-axis states.
#include "runtime/input/motion_fusion.h"

#include <cmath>
#include <new>

#include "runtime/core/rt.h"

namespace {

// Each fed sample either aligns the orientation to gravity or turns it by the gyroscope, and the
// result then goes into the next ring slot. Feeding and restarting take the lock exclusively;
// readers share it and copy slots out, newest first. The matrix holds the world axes as rows in
// sensor axes, so it is transposed when a state is published. A restart only sets a flag, which
// the next sample acts on.
constexpr double kTwoPi = 6.283185307179586;

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm3(const double* a) { return std::sqrt(dot3(a, a)); }

// The products are complete before out is written, so out may be a or b.
void cross3(const double* a, const double* b, double* out) {
    double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

// A zero vector is left as it is.
void normalize3(double* a) {
    double n = norm3(a);
    if (n > 0)
        for (int i = 0; i < 3; i++) a[i] /= n;
}

// The orientation from gravity alone: r2 up (against the measured acceleration), r0 the first
// axis that is not nearly parallel to it made orthogonal, r1 = r2 x r0.
void align_to(MotionFusion* m, const double* acc) {
    // Below half a g the reading gives no usable direction, as in free fall, and up stays (0, 0,
    // 1).
    double n = norm3(acc);
    double u[3] = {0, 0, 1};
    if (n > 0.5)
        for (int i = 0; i < 3; i++) u[i] = -acc[i] / n;
    normalize3(u);
    double h[3] = {1, 0, 0};
    // With u along x, h - d * u would vanish and leave r0 without a direction, so y is used
    // instead.
    if (std::fabs(u[0]) > 0.9) h[0] = 0, h[1] = 1;
    double d = dot3(h, u);
    double* r0 = m->R[0];
    for (int i = 0; i < 3; i++) r0[i] = h[i] - d * u[i];
    normalize3(r0);
    cross3(u, r0, m->R[1]);
    for (int i = 0; i < 3; i++) m->R[2][i] = u[i];
    m->angle[0] = m->angle[1] = m->angle[2] = 0;
    m->restart = 0;
}

// r2, the axis gravity corrects, keeps its direction; r0 gives up its part along r2 and r1 is
// rebuilt, which removes rounding drift.
void orthonormalize(MotionFusion* m) {
    double* r0 = m->R[0];
    double* r2 = m->R[2];
    normalize3(r2);
    double d = dot3(r0, r2);
    for (int i = 0; i < 3; i++) r0[i] -= d * r2[i];
    normalize3(r0);
    cross3(r2, r0, m->R[1]);
}

// The gyroscope turns the orientation, corrected toward gravity while the acceleration is close
// to 1 g.
void integrate(MotionFusion* m, const double* acc, const double* gyro, double dt) {
    double w[3] = {gyro[0], gyro[1], gyro[2]};
    double n = norm3(acc);
    // Outside 0.85 to 1.15 g the pad is being moved and its acceleration is not gravity alone.
    if (std::fabs(n - 1) <= 0.15) {
        double a[3] = {acc[0] / n, acc[1] / n, acc[2] / n}, c[3];
        // At rest a is -r2 and c is zero. A tilt error of 0.1 rad adds about 0.05 rad/s, so errors
        // fade over about two seconds.
        cross3(m->R[2], a, c);
        for (int i = 0; i < 3; i++) w[i] += 0.5 * c[i];
    }
    double wn = norm3(w);
    double theta = wn * dt;
    // Also keeps a zero rate from being divided by below.
    if (theta < 1e-12) return;
    double k[3] = {w[0] / wn, w[1] / wn, w[2] / wn};
    const double K[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    double s = std::sin(theta), c = 1 - std::cos(theta);
    double Q[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double k2 = 0;
            for (int l = 0; l < 3; l++) k2 += K[i][l] * K[l][j];
            // Rodrigues' formula: I + sin(theta) K + (1 - cos(theta)) K².
            Q[i][j] = (i == j) + s * K[i][j] + c * k2;
        }
    // A row times Q turns by -theta: seen from the sensor, the world turns against the pad.
    for (double* r : m->R) {
        double t[3];
        for (int j = 0; j < 3; j++) t[j] = r[0] * Q[0][j] + r[1] * Q[1][j] + r[2] * Q[2][j];
        for (int j = 0; j < 3; j++) r[j] = t[j];
    }
    orthonormalize(m);
}

MotionState make_rest() {
    MotionState s = {};
    s.acc[2] = -1;
    s.dir[0] = s.dir[4] = s.dir[8] = 1;
    return s;
}

}  // namespace

const MotionState& motion_rest() {
    static const MotionState rest = make_rest();
    return rest;
}

MotionFusion* motion_new() {
    MotionFusion* m = new (std::nothrow) MotionFusion{};
    if (!m) rt_fatal("motion: out of memory");
    plat_mutex_init(&m->lock);
    m->restart = 1;
    return m;
}

void motion_free(MotionFusion* m) { delete m; }

MotionFusion* motion_global() {
    static MotionFusion* global = motion_new();
    return global;
}

void motion_feed(MotionFusion* m, const double* acc, const double* gyro, uint64_t now) {
    plat_mutex_lock(&m->lock);
    // The first sample, a clock that has not advanced and a gap above 50 ms count as 4 ms, so a
    // pause of 120 ms is not integrated as one long turn.
    double dt = m->last_ns && now > m->last_ns ? (double)(now - m->last_ns) / 1e9 : 0.004;
    if (dt > 0.05) dt = 0.004;
    m->last_ns = now;
    if (m->restart)
        align_to(m, acc);
    else
        integrate(m, acc, gyro, dt);
    // Sample 65 (produced 64) overwrites slot 0.
    MotionState& s = m->ring[m->produced % MOTION_RING];
    s.delta_ns = (int64_t)(dt * 1e9);
    s.sampling = (int64_t)m->produced + 1;
    for (int i = 0; i < 3; i++) {
        s.acc[i] = (float)acc[i];
        s.gyro[i] = (float)(gyro[i] / kTwoPi);
        m->angle[i] += gyro[i] / kTwoPi * dt;
        s.angle[i] = (float)m->angle[i];
        for (int j = 0; j < 3; j++) s.dir[i * 3 + j] = (float)m->R[j][i];
    }
    s.attributes = 1;
    s.reserved = 0;
    m->produced++;
    plat_mutex_unlock(&m->lock);
}

int motion_read(MotionFusion* m, MotionState* out, int max, uint64_t now) {
    if (max < 1) return 0;
    plat_mutex_lock_shared(&m->lock);
    int n = 0;
    // A now earlier than the last sample counts as fresh; the unsigned difference would wrap.
    if (m->produced && !(now >= m->last_ns && now - m->last_ns >= 200000000)) {
        uint64_t k = m->produced < (uint64_t)max ? m->produced : (uint64_t)max;
        n = (int)(k < (uint64_t)MOTION_RING ? k : (uint64_t)MOTION_RING);
        // With 70 produced, the newest is in slot 69 % 64 = 5.
        for (int i = 0; i < n; i++) out[i] = m->ring[(m->produced - 1 - i) % MOTION_RING];
    }
    plat_mutex_unlock_shared(&m->lock);
    return n;
}

// The ring, the sample numbers and last_ns stay, so earlier states remain readable.
void motion_restart(MotionFusion* m) {
    plat_mutex_lock(&m->lock);
    m->restart = 1;
    plat_mutex_unlock(&m->lock);
}
