// Tone curves: evaluation, 65536-entry tables and the cubic Hermite spline that smooths sampled curves.
#include <cmath>
#include <new>
#include <vector>

#include "colorlib/vcm_internal.h"

namespace hc2 {

namespace {

// Piecewise cubic Hermite spline through points with increasing x.
class Spline {
public:
    // End points take the slope of their only interval, inner points the slope between both
    // neighbours, and each interval gets one cubic. Only the coefficients are kept, so eval must
    // be given the same xs and ys again.
    bool init(const double* xs, const double* ys, int n) {
        try {
            c0_.assign(n > 0 ? n : 0, 0.0);
            c1_ = c2_ = c3_ = c0_;
        } catch (const std::bad_alloc&) {
            release();
            return false;
        }
        n_ = n > 0 ? n : 0;
        if (n_ < 2) {
            if (n_ == 1)
                c0_[0] = ys[0];
            return true;
        }
        std::vector<double> d(n_ - 1), h(n_ - 1), m(n_);
        for (int k = 0; k < n_ - 1; ++k) {
            h[k] = xs[k + 1] - xs[k];
            if (h[k] == 0.0)
                h[k] = 1e-7;
            d[k] = (ys[k + 1] - ys[k]) / h[k];
        }
        m[0] = d[0];
        m[n_ - 1] = d[n_ - 2];
        for (int k = 1; k < n_ - 1; ++k) {
            double span = xs[k + 1] - xs[k - 1];
            if (span == 0.0)
                span = 1e-7;
            m[k] = (ys[k + 1] - ys[k - 1]) / span;
        }
        // Each cubic meets the values and slopes at both ends. Points (0,0), (1,1), (2,4) give
        // slopes 1, 2, 3; on the first interval c3 = 1 + 2 - 2 = 1 and c2 = 3 - 2 - 2 = -1, so t =
        // 1 yields 0 + 1 - 1 + 1 = 1.
        for (int k = 0; k < n_ - 1; ++k) {
            c0_[k] = ys[k];
            c1_[k] = m[k];
            c3_[k] = (m[k] + m[k + 1] - 2.0 * d[k]) / (h[k] * h[k]);
            c2_[k] = (3.0 * d[k] - 2.0 * m[k] - m[k + 1]) / h[k];
        }
        return true;
    }

    // hint: the interval to try first (fits evaluate with growing x).
    double eval(double x, const double* xs, const double* ys, int n, int* hint = nullptr) const {
        if (n > n_)
            n = n_;
        if (n <= 0)
            return 0.0;
        if (x <= xs[0])
            return ys[0];
        if (x >= xs[n - 1])
            return ys[n - 1];
        int k = hint ? *hint : 0;
        // A hint that is out of range or lies past x falls back to the first interval. With
        // growing x the search resumes where it stopped, so a whole table fit walks the intervals
        // once.
        if (k < 0 || k >= n - 1 || xs[k] > x)
            k = 0;
        for (; k < n - 1; ++k) {
            if (xs[k] <= x && x < xs[k + 1]) {
                if (hint)
                    *hint = k;
                const double t = x - xs[k];
                return ((c3_[k] * t + c2_[k]) * t + c1_[k]) * t + c0_[k];
            }
        }
        // Reached for a NaN x, which fails both end checks and every interval test.
        return 0.0;
    }

    void release() {
        c0_.clear();
        c1_.clear();
        c2_.clear();
        c3_.clear();
        c0_.shrink_to_fit();
        c1_.shrink_to_fit();
        c2_.shrink_to_fit();
        c3_.shrink_to_fit();
        n_ = 0;
    }

private:
    std::vector<double> c0_, c1_, c2_, c3_;
    int n_ = 0;
};

Spline g_spline;  // the exported spline; one exists at a time

// Adding 0.5 before the cast rounds to nearest: base 32768/65535 with exponent 2.2 and scale 65535
// gives about 14263.4, stored as 14263.
uint16_t roundedPow(double base, double exponent, double scale) {
    return clamp16(int64_t(std::pow(base, exponent) * scale + 0.5));
}

VcmErrorCode fitPoints(VcmCurveRecord& c, const std::vector<double>& xs, const std::vector<double>& ys) {
    try {
        Spline s;
        if (!s.init(xs.data(), ys.data(), int(xs.size())))
            return VCM_ERR_MEMORY;
        std::vector<uint16_t> table(65536);
        int hint = 0;
        for (int j = 0; j < 65536; ++j) {
            const double v = s.eval(double(j), xs.data(), ys.data(), int(xs.size()), &hint);
            // The cubic may overshoot between points, so it is limited to 0..65535; the fraction
            // is cut off, not rounded.
            table[j] = v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : uint16_t(v);
        }
        // The record is changed only once the whole table exists, so a failed allocation leaves
        // the old curve intact.
        c.table.swap(table);
        c.count = 65536;
        c.gamma = -1.0;
        return VCM_OK;
    } catch (const std::bad_alloc&) {
        return VCM_ERR_MEMORY;
    }
}

// A count of 0 is the identity and is left as it is; 1 is a power curve to tabulate; 2 or more are
// samples to fit.
VcmErrorCode buildTable(VcmCurveRecord& c, int kind, bool input) {
    VcmErrorCode rc = VCM_OK;
    if (c.count >= 2) {
        rc = input ? fitForward(c) : fitInverse(c);
    } else if (c.count == 1) {
        try {
            std::vector<uint16_t> table(65536);
            for (int v = 0; v < 65536; ++v) {
                if (kind == 24) {
                    const double x = input ? srgbDecode(v / 65535.0) : srgbEncode(v / 65535.0);
                    table[v] = clamp16(int64_t(x * 65535.0 + 0.5));
                } else {
                    // These calls read c while its count is still 1, which is why the results go
                    // to a separate table first.
                    table[v] = input ? curveForward(c, uint16_t(v)) : curveInverse(c, uint16_t(v));
                }
            }
            c.table.swap(table);
            c.count = 65536;
            c.gamma = -1.0;
        } catch (const std::bad_alloc&) {
            rc = VCM_ERR_MEMORY;
        }
    }
    if (rc == VCM_ERR_MEMORY)
        endCurrentUnitOnFailure();
    return rc;
}

}  // namespace

const uint8_t kCorrectionLinear[17] = {0,   16,  32,  48,  64,  80,  96,  112, 128,
                                       144, 160, 176, 192, 208, 224, 240, 255};
const uint8_t kCorrectionSecond[17] = {0,   12,  37,  70,  104, 130, 156, 176, 193,
                                       208, 219, 229, 236, 242, 247, 251, 255};

// Table look-ups stay inside the table whatever its length (an 8-bit unit keeps 256-entry input tables).
static inline uint16_t tableAt(const VcmCurveRecord& c, uint32_t v) {
    if (c.table.empty())
        return uint16_t(v);
    // An index past the end takes the last entry: 300 in a 256-entry table reads entry 255.
    return c.table[v < c.table.size() ? v : c.table.size() - 1];
}

uint16_t curveForward(const VcmCurveRecord& c, uint16_t v) {
    if (c.count == 0)
        return v;
    if (c.count == 1)
        return roundedPow(v / 65535.0, c.gamma, 65535.0);
    return tableAt(c, v);
}

uint16_t curveInverse(const VcmCurveRecord& c, uint16_t v) {
    if (c.count == 0)
        return v;
    if (c.count == 1)
        return c.gamma != 0.0 ? roundedPow(v / 65535.0, 1.0 / c.gamma, 65535.0) : v;
    // A sampled curve must have been through buildOutputTable first: fitInverse swaps its axes, so
    // a plain look-up is then the inverse.
    return tableAt(c, v);
}

uint16_t curveInput8(const VcmCurveRecord& c, uint8_t v) {
    if (c.count == 0)
        return v;
    if (c.count == 1)
        return roundedPow(v / 255.0, c.gamma, 65535.0);
    // The byte is the index itself, so this needs a table laid out for 8-bit input, not a
    // 65536-entry one.
    return tableAt(c, v);
}

uint8_t curveOutput8(const VcmCurveRecord& c, uint16_t v) {
    if (c.count == 0)
        return uint8_t(v);
    return uint8_t(tableAt(c, v));
}

// The factors are 1/1.055 and 1/12.92; x runs from 0 to 1, and 0.5 decodes to about 0.214.
double srgbDecode(double x) {
    return x > 0.03928 ? std::pow((x + 0.055) * 0.9478672985781991, 2.4) : x * 0.07739938080495357;
}

double srgbEncode(double x) {
    return x > 0.00304 ? std::pow(x, 0.4166666666666667) * 1.055 - 0.055 : x * 12.92;
}

VcmErrorCode buildInputTable(VcmCurveRecord& c, int kind) {
    return buildTable(c, kind, true);
}
VcmErrorCode buildOutputTable(VcmCurveRecord& c, int kind) {
    return buildTable(c, kind, false);
}

VcmErrorCode fitForward(VcmCurveRecord& c) {
    const size_t n = c.table.size() < c.count ? c.table.size() : c.count;
    if (n < 2)
        return VCM_OK;
    // Long tables are thinned before the fit: 256 entries give step 8 and 32 points, while fewer
    // than 64 entries are all used.
    const size_t step = n >= 64 ? n >> 5 : 1;
    std::vector<double> xs, ys;
    for (size_t i = 0; i < n; i += step) {
        xs.push_back(double(i) / double(n - 1) * 65535.0);
        ys.push_back(c.table[i]);
    }
    // With 256 entries the last sampled index is 248, so entry 255 is added to carry the curve up
    // to 65535.
    if (std::fabs(xs.back() - 65535.0) > 0.0001) {
        xs.push_back(65535.0);
        ys.push_back(c.table[n - 1]);
    }
    return fitPoints(c, xs, ys);
}

// Thins like fitForward but swaps the axes: the stored value becomes x and its position y. The
// table must not fall, since the spline needs increasing x.
VcmErrorCode fitInverse(VcmCurveRecord& c) {
    const size_t n = c.table.size() < c.count ? c.table.size() : c.count;
    if (n < 2)
        return VCM_OK;
    const size_t step = n >= 64 ? n >> 5 : 1;
    std::vector<double> xs, ys;
    for (size_t i = 0; i < n; i += step) {
        const double x = c.table[i];
        if (!xs.empty() && x == xs.back())
            continue;  // a flat run keeps only its first point
        xs.push_back(x);
        ys.push_back(double(i) / double(n - 1) * 65535.0);
    }
    // If the samples stop short of 65535, the table's last value is tied to 65535, so a rising
    // table ending at 60000 sends inputs from 60000 up to full scale.
    if (std::fabs(xs.back() - 65535.0) > 0.0001) {
        xs.push_back(c.table[n - 1]);
        ys.push_back(65535.0);
    }
    return fitPoints(c, xs, ys);
}

}  // namespace hc2

using namespace hc2;

extern "C" {

VcmErrorCode VCMSpline_init(const double* xs, const double* ys, int n) {
    if (n > 0 && (!xs || !ys))
        return VCM_ERR_ARG;
    if (!g_spline.init(xs, ys, n)) {
        endCurrentUnitOnFailure();
        return VCM_ERR_MEMORY;
    }
    return VCM_OK;
}

double VCMSpline(double x, const double* xs, const double* ys, int n) {
    if (!xs || !ys)
        return 0.0;
    return g_spline.eval(x, xs, ys, n);
}

// After this VCMSpline returns 0.0 until the next init, since no points remain.
VcmErrorCode VCMSpline_end(void) {
    g_spline.release();
    return VCM_OK;
}

}  // extern "C"
