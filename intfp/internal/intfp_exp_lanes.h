/* fpExp of eight arguments at once in AVX-512 lanes (x86-64 hosts with
 * the unit), for fpExpBlock, and of one argument in the unit's scalar
 * operations, for fpExp (SCALAR below). Internal to intfp/.
 *
 * Contract: intFpExpLanes8 stores fpExp(x[k]) in out[k] for every lane it
 * decides and returns the mask of the lanes it declines (bit k for lane k;
 * out[k] is then left alone). It decides a lane only where the analysis
 * below proves the double equal to fpExp's, which is the exact path's
 * (intFpToDouble of intFpExp2Scaled), for every argument: x <= -710 gives
 * +0, and x in [-700, 700] the value below unless it lies near a rounding
 * midpoint or a power of two. Every other x (NaN, infinite, (-710, -700),
 * above 700) is declined. Every operation rounds to nearest by its own
 * encoding, so the floating-point environment's rounding mode does not
 * matter.
 *
 * What the exact path's double is. For |x*K| < 1024 (K = log2(e) truncated
 * to 96 bits) the engine's 96-bit 2^(x*K) lies within 2^-84 + 2^-90
 * relative of e^x (the truncations of K and of the product, and the T0/T1
 * polynomial; intFpExp2Scaled's contract), as long as its fraction f is
 * not within 2^-90 of 1. Its 64-bit mantissa M drops the low word: with
 * U = 2^(E-63) a unit of M for a value in [2^E, 2^(E+1)), M U lies in
 * (e^x - 1.0001 U, e^x + 0.0001 U). The double is M U rounded to 53 bits,
 * ties away from zero, for results of at least 2^-1022 (x >= -700 gives
 * e^x > 2^-1010).
 *
 * The lanes' approximation Y = zh + zl (double-double) of e^x / 2^k:
 * j = round(x * RN(128/ln 2)), k = floor(j / 128), i = j mod 128, so that
 * |x 128/ln 2 - j| <= 1/2 + 2^-36 and r = x - j ln2/128 has |r| < 2^-8.52
 * (|j| < 2^17 for |x| <= 700).
 * - r1 = x - j L1 (L1: ln2/128 to 36 bits, a multiple of 2^-43) is exact:
 *   |r1| < 2^-8.52, and for j != 0 |x| > 2^-9, so x and j L1 are multiples
 *   of 2^-61 and r1 needs at most 53 bits (j = 0: r1 = x).
 * - d = RN(-j L2) (L2 = RN(ln2/128 - L1), |L2| < 2^-46, the rest of ln2/128
 *   below 2^-99): |j L2| < 2^-29, d's rounding below 2^-82, the rest of
 *   ln2/128 times j below 2^-82.
 * - rh = RN(r1 + d), rl = d - (rh - r1): where |r1| >= |d| this is
 *   Fast2Sum (exact, |rl| <= 2^-62); else |r1 + d| < 2^-28 and rh + rl lies
 *   within 2^-81 of r1 + d. So |rh + rl - r| < 2^-80.
 * - e^(rh + rl) = 1 + rh + rh^2 Q(rh) + rl (1 + rh) + O(2^-124), Q(r) =
 *   (e^r - 1 - r) / r^2; q = its Taylor polynomial of degree 4 (remainder
 *   below |r|^5/5040 * 1.01 < 2^-54.8), by Horner with FMA and the
 *   coefficients 1/2, RN(1/6), RN(1/24), RN(1/120), RN(1/720): within
 *   2^-53.9 of Q (q near 1/2: the last rounding 2^-54, the coefficients'
 *   and earlier roundings below 2^-60 after their products by r).
 *   rl' = RN(rl rh + rl) (error below 2^-114); s = RN(RN(rh^2) q + rl'),
 *   |s| < 2^-18: the remainder, q's error and RN(rh^2)'s (2^-17.04 times
 *   2^-54.8, 2^-53.9 and 2^-53 q) and s's rounding (2^-72) together below
 *   2^-69.2. So |1 + rh + s - e^r| < 2^-69.1 (with r's 2^-80).
 * - T = 2^(i/128) as Th + Tl (a table, |Th + Tl - T| < 2^-106). a =
 *   RN(Th rh), ae = Th rh - a (FMA, exact); yh = RN(Th + a), e1 = (Th - yh)
 *   + a (Fast2Sum: |a| < |Th|, exact); tl = RN(Tl rh + Tl) (2^-106), t =
 *   RN(Th s + tl) (|t| < 2^-16.9: 2^-70), u = RN(ae + t) (2^-70), yl =
 *   RN(e1 + u) (|yl| < 2^-16.8: 2^-70); Tl s (below 2^-70.9) is left out.
 *   zh = RN(yh + yl), zl = (yh - zh) + yl (Fast2Sum, exact).
 *   |Y - T e^r| < 2 * 2^-69.1 + 3 * 2^-70 + 2^-70.9 < 2^-66.5, with
 *   T e^r in [0.997, 2.006].
 * So in units U of Y's binade (U >= 2^-64 here), |Y - e^x / 2^k| < 0.18 U,
 * and M U / 2^k lies within 1.19 U of Y. zh is Y rounded to nearest: the
 * midpoints beside it are zh -+ 1024 U (zh not a power of two). Where
 * |zl| < 1022 U (the band: 2 U, more than 1.19 U, from each midpoint) and
 * zh's mantissa field is not within 16 of 0 or of 2^52 (then Y, zh and M U
 * / 2^k share a binade, and f is not within 2^-90 of 1), M U / 2^k lies on
 * zh's side of both midpoints and the engine's rounding gives zh: the
 * result is zh 2^k, k added to zh's exponent field (2^-1010 < e^x < 2^1010:
 * no overflow or subnormal). Else the lane is declined: about 2 in 1000
 * arguments of (-700, 700) (the band, 4 U in 2048), and those within
 * 2^-48 relative of a power of two.
 *
 * SCALAR. intFpExpLane1 decides only 2^-40 <= |x| <= 700 (a test of the
 * encoding, ExpLaneGate: zero, subnormals, infinities and NaN are declined
 * with the rest). It takes 256 steps (all of ExpLaneTable) and a
 * polynomial one degree lower:
 * - j = round(x RN(256/ln 2)) (|j| < 2^18), k = floor(j / 256), i = j mod
 *   256, |x 256/ln 2 - j| <= 1/2 + 2^-35, r = x - j ln2/256, |r| < 2^-9.52.
 *   r1 = x - j L1 (L1: ln2/256 to 35 bits, a multiple of 2^-43) is exact:
 *   for j != 0 |x| > 2^-10, so x and j L1 (at most 53 bits) are multiples
 *   of 2^-62 and r1 needs at most 53 bits. d = RN(-j L2) (L2 = RN(ln2/256 -
 *   L1), |L2| < 2^-43.8, the rest of ln2/256 below 2^-97.29): |d| < 2^-25.8,
 *   d's rounding and the rest times j below 2^-79 each. rh = RN(r1 + d), rl
 *   = RN(d - RN(rh - r1)) as in the lanes (Fast2Sum where |r1| >= |d|, |rl|
 *   <= 2^-63; else |r1 + d| < 2^-24.8 and rh + rl within 2^-77 of r1 + d):
 *   |rh + rl - r| < 2^-76.
 * - s by Estrin's scheme: r2 = RN(rh^2), r4 = RN(r2^2), qa = RN(rh RN(1/6)
 *   + 1/2), qb = RN(rh RN(1/120) + RN(1/24)), s = RN(r4 qb + RN(r2 qa)).
 *   The Taylor remainder of degree 3, below |r|^4/720 * 1.01 < 2^-47.56,
 *   is below 2^-66.6 after rh^2 (< 2^-19.04); r2 qa lies within rh^2
 *   (2^-53 + 2^-54 + 2^-54 + 2^-65.5) of rh^2 (1/2 + rh/6) (r2's, qa's and
 *   the product's roundings, qa in (0.4997, 0.5003), and RN(1/6)'s times
 *   rh), below 2^-71.46; r4 qb's errors below 2^-95; s's rounding (|s| <
 *   2^-20) 2^-73. So |s - rh^2 Q(rh)| < 2^-66.5.
 * - rl enters as Th rl: e^(rh + rl) = e^rh + rl + rl rh + O(2^-124), and
 *   |rl rh| < 2^-63 2^-9.52 is left out, below 2^-71.5 after Th (< 2).
 * - Y = yh + yl from a, ae, yh and e1 as in the lanes (yh + e1 = Th + a,
 *   exact) and yl = RN(Th s + w), w = RN(e1 + RN(ae + RN(Th rl + RN(Tl rh
 *   + Tl)))): the four inner roundings below 2^-105 each (|e1| <= 2^-52,
 *   |ae| <= 2^-62, |Th rl| <= 2^-62, |Tl| < 2^-53), yl's (|yl| < 2^-18.9)
 *   2^-72, Tl s left out (2^-73), Th times s's error 2^-65.5. So |Y - T
 *   e^r| < 2^-65.5 + 2^-71.5 + 2^-72 + 2^-73 + 2^-75 (r's) < 2^-65.44,
 *   with T e^r in [0.998, 2.003].
 * - The exact path's double is the double nearest V, the engine's 96-bit
 *   value, wherever V is not itself a midpoint: M drops V's low word, a
 *   floor to the grid of 2^-63 units of V's binade, which holds every
 *   double and every midpoint between doubles of that binade, and M U
 *   stays at or above the binade's lowest double, so M U lies on V's side
 *   of every midpoint and no double lies between M U and V. V / 2^k lies
 *   within (2^-84 + 2^-90) 2.003 < 2^-82.9 of e^x / 2^k: its fraction f is
 *   never within 2^-90 of 1 here (for every double x with |x| <= 700.5, x
 *   K lies at least 2^-56.96 from every nonzero integer n, checked in
 *   rational arithmetic on the doubles next to n / K for |n| <= 1011 by
 *   tests/intfp/test_exp_fraction_margin.py; the tests' arguments next to
 *   powers of two hold those doubles to the exact path too; the
 *   product's truncation moves it by less than 2^-85; for n = 0, |x K| >
 *   2^-40). So |Y - V / 2^k| < 2^-65.43.
 * - The rounding check: zh = RN(yh + RN(yl + D)) and RN(yh + RN(yl - D)),
 *   D = 2^-64, are equal (yl -+ D rounded within 2^-72): the results of
 *   rounding Y + D - 2^-72 or more and Y - D + 2^-72 or less agree, so no
 *   midpoint lies within 2^-64 - 2^-72 > 2^-65.43 of Y, V / 2^k lies
 *   between the same two midpoints as Y, and the exact path's double is
 *   RN(Y) 2^k = zh 2^k (k added to zh's exponent field, zh in [0.99,
 *   2.01]). A midpoint lies within 2^-64 of Y for about 1 argument in 2000
 *   (the gaps between doubles near 1 are 2^-52 or 2^-53), which is
 *   declined.
 * - Every operation that rounds carries its own rounding to nearest with
 *   exceptions suppressed; the others (j = t - S, r1, ae, Th - yh and e1)
 *   are exact for every decided argument, so that any rounding mode gives
 *   their value, and they take the encoding without one. No intermediate
 *   is subnormal, infinite or NaN for the decided |x| (for j != 0, r1 is a
 *   multiple of 2^-62 and d a double of at least 2^-44, so rh is zero or at
 *   least 2^-96, r4 zero or at least 2^-384; for j = 0, rh = x >= 2^-40),
 *   so FTZ and DAZ change nothing and no exception flag is raised. */
#ifndef INTFP_EXP_LANES_H
#define INTFP_EXP_LANES_H

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define INTFP_EXP_LANES 1

#include <stdint.h>
#include <string.h>

/* 2^(i/256) as RN(2^(i/256)) and RN(2^(i/256) - that), i = 0 ... 255 (the
 * lanes read 2^(i/128) at 2i), then the scalar form's constants
 * (intFpExpLane1 reads them at these offsets): the shifter 1.5 * 2^52,
 * RN(256/ln 2), ln2/256 to 35 bits, -RN(ln2/256 - that), the coefficients
 * 1/2, RN(1/6), RN(1/24), RN(1/120), and 2^-64. */
struct ExpLaneTable {
    double hi[256];
    double lo[256];
    double scalar[9];
};
extern const ExpLaneTable kExpLaneTable __attribute__((visibility("hidden")));

/* See above: the mask of the lanes declined. Only where the processor has
 * AVX-512 (intFpExpLanesSupported). */
unsigned intFpExpLanes8(const double x[8], double out[8]);

/* Whether the processor has the lanes' instructions (AVX-512 F). */
int intFpExpLanesSupported(void);

/* Whether fpExpBlock and fpExp take the lanes (fpExpUseLanes). */
extern int intFpExpLanesOn __attribute__((visibility("hidden")));

/* The scalar form decides x only where (bits << 1) - low <= width for the
 * encoding's bits: with kExpLaneRange, 2^-40 <= |x| <= 700 (zero,
 * subnormals, infinities and NaN fail). fpExp reads intFpExpLaneGate,
 * kExpLaneRange with the lanes on and kExpLaneNone with them off (and
 * until they are chosen, before main runs): bits << 1 is even, so no
 * argument passes an odd low with width 0. */
struct ExpLaneGate {
    uint64_t low, width;
};
const uint64_t kExpLaneLow = 0x3D70000000000000ull << 1;   /* 2^-40 */
const uint64_t kExpLaneHigh = 0x4085E00000000000ull << 1;  /* 700 */
const ExpLaneGate kExpLaneRange = { kExpLaneLow, kExpLaneHigh - kExpLaneLow };
const ExpLaneGate kExpLaneNone = { 1, 0 };
extern ExpLaneGate intFpExpLaneGate __attribute__((visibility("hidden")));

/* SCALAR: one argument in the unit's scalar operations; true with *out =
 * fpExp(x) where it decides, false (*out left alone) where it declines,
 * under the gate (intFpExpLaneGate for fpExp, kExpLaneRange for the tests).
 * Only where the processor has AVX-512 (the instructions are written out,
 * so that the caller needs no target of its own). */
inline bool intFpExpLane1(double xv, double* out, const ExpLaneGate& gate = kExpLaneRange)
{
    uint64_t xb;
    memcpy(&xb, &xv, sizeof(xb));
    if (__builtin_expect((xb << 1) - gate.low > gate.width, 0))
        return false;
    /* t is also Th, j also a; x is r1, then the result (in the register
     * of the argument and of the result) */
    double x = xv, t, j, sc, d, rh, r2, r4, qa, qb, k, tl, yh, e1, zh;
    uint64_t tb;
    bool differ;
    __asm__(
        "vmovsd 4096(%[tab]), %[t]\n\t"
        "vmovsd 4104(%[tab]), %[k]\n\t"
        "vfmadd231sd %{rn-sae%}, %[k], %[x], %[t]\n\t"    /* t = RN(x InvStep + S) */
        "vmovq %[t], %[tb]\n\t"
        "vsubsd 4096(%[tab]), %[t], %[j]\n\t"             /* j = t - S */
        "vpsrlq $8, %[t], %[sc]\n\t"
        "vpsllq $52, %[sc], %[sc]\n\t"                    /* floor(j / 256) << 52 */
        "and $255, %k[tb]\n\t"
        "vmovsd (%[tab],%[tb],8), %[t]\n\t"               /* Th */
        "vmovsd 2048(%[tab],%[tb],8), %[tl]\n\t"          /* Tl */
        "vfnmadd231sd 4112(%[tab]), %[j], %[x]\n\t"       /* r1 = x - j StepHi */
        "vmovsd 4120(%[tab]), %[d]\n\t"
        "vmulsd %{rn-sae%}, %[d], %[j], %[d]\n\t"         /* d = RN(j StepLoNeg) */
        "vaddsd %{rn-sae%}, %[d], %[x], %[rh]\n\t"        /* rh = RN(r1 + d) */
        "vsubsd %{rn-sae%}, %[x], %[rh], %[j]\n\t"
        "vsubsd %{rn-sae%}, %[j], %[d], %[d]\n\t"         /* rl = RN(d - RN(rh - r1)) */
        "vmulsd %{rn-sae%}, %[rh], %[t], %[j]\n\t"        /* a = RN(Th rh) */
        "vmulsd %{rn-sae%}, %[rh], %[rh], %[r2]\n\t"      /* r2 = RN(rh rh) */
        "vaddsd %{rn-sae%}, %[j], %[t], %[yh]\n\t"        /* yh = RN(Th + a) */
        "vfmadd132sd %{rn-sae%}, %[rh], %[tl], %[tl]\n\t" /* RN(Tl rh + Tl) */
        "vsubsd %[yh], %[t], %[e1]\n\t"
        "vaddsd %[j], %[e1], %[e1]\n\t"                   /* e1 = (Th - yh) + a */
        "vfmadd231sd %{rn-sae%}, %[d], %[t], %[tl]\n\t"   /* w0 = RN(Th rl + that) */
        "vmulsd %{rn-sae%}, %[r2], %[r2], %[r4]\n\t"      /* r4 = RN(r2 r2) */
        "vmovsd 4128(%[tab]), %[qa]\n\t"
        "vmovsd 4136(%[tab]), %[k]\n\t"
        "vfmadd231sd %{rn-sae%}, %[k], %[rh], %[qa]\n\t"  /* qa = RN(rh c1 + c0) */
        "vmovsd 4144(%[tab]), %[qb]\n\t"
        "vmovsd 4152(%[tab]), %[k]\n\t"
        "vfmadd231sd %{rn-sae%}, %[k], %[rh], %[qb]\n\t"  /* qb = RN(rh c3 + c2) */
        "vmulsd %{rn-sae%}, %[qa], %[r2], %[qa]\n\t"      /* RN(r2 qa) */
        "vfmadd231sd %{rn-sae%}, %[qb], %[r4], %[qa]\n\t" /* s = RN(r4 qb + RN(r2 qa)) */
        "vfmsub213sd %[j], %[t], %[rh]\n\t"               /* ae = Th rh - a */
        "vaddsd %{rn-sae%}, %[tl], %[rh], %[tl]\n\t"      /* u = RN(ae + w0) */
        "vaddsd %{rn-sae%}, %[tl], %[e1], %[e1]\n\t"      /* w = RN(e1 + u) */
        "vfmadd231sd %{rn-sae%}, %[qa], %[t], %[e1]\n\t"  /* yl = RN(Th s + w) */
        "vmovsd 4160(%[tab]), %[k]\n\t"                  /* delta = 2^-64 */
        "vaddsd %{rn-sae%}, %[k], %[e1], %[zh]\n\t"
        "vsubsd %{rn-sae%}, %[k], %[e1], %[e1]\n\t"
        "vaddsd %{rn-sae%}, %[zh], %[yh], %[zh]\n\t"      /* zh = RN(yh + RN(yl + delta)) */
        "vaddsd %{rn-sae%}, %[e1], %[yh], %[e1]\n\t"      /* RN(yh + RN(yl - delta)) */
        "vpaddq %[zh], %[sc], %[x]\n\t"                   /* zh 2^k, in x's register */
        "vucomisd %[zh], %[e1]\n\t"
        : [x] "+Yz"(x), [t] "=&x"(t), [j] "=&x"(j), [sc] "=&x"(sc), [d] "=&x"(d), [rh] "=&x"(rh), [r2] "=&x"(r2),
          [r4] "=&x"(r4), [qa] "=&x"(qa), [qb] "=&x"(qb), [k] "=&x"(k), [tl] "=&x"(tl), [yh] "=&x"(yh),
          [e1] "=&x"(e1), [zh] "=&x"(zh), [tb] "=&r"(tb), "=@ccnz"(differ)
        : [tab] "r"(&kExpLaneTable), "m"(kExpLaneTable));
    if (__builtin_expect(differ, 0))
        return false;
    *out = x;
    return true;
}
#endif

#endif
