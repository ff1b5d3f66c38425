/* prob_arm_novfp over vector lanes: each lane computes one point with the
 * arithmetic of probabilities_arm_novfp_arith.h, operation for operation
 * (the same integers, so the same bits), and the sums then take the
 * block's terms one point after another in point order, as the portable
 * form does, by the scalar sums without a branch (addFpNoBranch,
 * addSameSignFpNoBranch), the background's and the streams' sums side by
 * side. Written once over a lane type L and instantiated by the files
 * that compile it for an instruction set; everything here has internal
 * linkage.
 *
 * L provides, on vectors V of L::N unsigned 64-bit lanes and masks M:
 * set1, zero, load, store, add, sub, and_, or_, xor_, shl<k>, shr<k>
 * (logical), shlv and shrv (per-lane counts; 64 or more gives 0), mul32
 * (the low 32-bit halves' 64-bit product), ltU, ltS (unsigned, signed
 * less-than), eq, isNeg (top bit set), sel(m, t, f), addIf(x, m, y)
 * (x + y where m), mnot, mand, any, sext16 (the low 16 bits sign-extended),
 * sar1 (arithmetic shift by one), normalize(x, &lz) (x shifted left by its
 * leading zeros lz, 64 and 0 for zero), and lookup4, lookup8, lookup16
 * (lane k takes row[idx_k] of a row of 4, 8 or 16 entries, a row of 4
 * padded to 8). */
#ifndef PROBABILITIES_ARM_NOVFP_LANES_H
#define PROBABILITIES_ARM_NOVFP_LANES_H

#include <stddef.h>
#include <stdint.h>

#include "probabilities.h"
#include "probabilities_arm_novfp.h"
#include "probabilities_arm_novfp_arith.h"

/* The operations of L that the x86 lane types form alike from their
 * intrinsics: P the intrinsics' prefix (_mm256, _mm512), W the suffix of
 * their whole-vector integer operations (si256, si512); V the vector
 * type. */
#define HALCYRA_NOVFP_X86_LANE_OPS(P, W)                                                                               \
    static V zero() { return P##_setzero_##W(); }                                                                      \
    static V load(const uint64_t* p) { return P##_loadu_##W((const V*)p); }                                           \
    static void store(uint64_t* p, V x) { P##_storeu_##W((V*)p, x); }                                                  \
    static V add(V a, V b) { return P##_add_epi64(a, b); }                                                             \
    static V sub(V a, V b) { return P##_sub_epi64(a, b); }                                                             \
    static V and_(V a, V b) { return P##_and_##W(a, b); }                                                              \
    static V or_(V a, V b) { return P##_or_##W(a, b); }                                                                \
    static V xor_(V a, V b) { return P##_xor_##W(a, b); }                                                              \
    template <int k> static V shl(V x) { return P##_slli_epi64(x, k); }                                               \
    template <int k> static V shr(V x) { return P##_srli_epi64(x, k); }                                               \
    static V shlv(V x, V n) { return P##_sllv_epi64(x, n); }                                                           \
    static V shrv(V x, V n) { return P##_srlv_epi64(x, n); }                                                           \
    static V mul32(V a, V b) { return P##_mul_epu32(a, b); }

namespace {

/* The tables by coefficient: row j holds coefficient j of every segment.
 * Built at compile time (no start-up code compiled for a vector unit). */
struct LaneTables {
    alignas(64) uint64_t sqrtRows[11][8] = {};
    alignas(64) uint64_t pow2Rows[9][8] = {};
    alignas(64) uint64_t seeds[16] = {};

    constexpr LaneTables()
    {
        for (int j = 0; j < 11; ++j)
            for (int k = 0; k < 8; ++k)
                sqrtRows[j][k] = sqrtTable[k][j];
        for (int j = 0; j < 9; ++j)
            for (int k = 0; k < 8; ++k)
                pow2Rows[j][k] = pow2Table[k & 3][j];
        for (int k = 0; k < 16; ++k)
            seeds[k] = reciprocalSeeds[k];
    }
};

constexpr LaneTables laneTables;

/* Two vectors of L as one of twice the lanes: the independent halves'
 * dependent chains (the Horner and Newton steps) overlap in the
 * processor. */
template <class L>
struct Pair {
    typedef typename L::V H;
    typedef typename L::M HM;
    struct V {
        H a, b;
    };
    struct M {
        HM a, b;
    };
    enum { N = 2 * L::N };

    static V two(H a, H b)
    {
        V r;
        r.a = a;
        r.b = b;
        return r;
    }
    static M twoM(HM a, HM b)
    {
        M r;
        r.a = a;
        r.b = b;
        return r;
    }
    static V set1(uint64_t x) { return two(L::set1(x), L::set1(x)); }
    static V zero() { return two(L::zero(), L::zero()); }
    static V load(const uint64_t* p) { return two(L::load(p), L::load(p + L::N)); }
    static void store(uint64_t* p, V x)
    {
        L::store(p, x.a);
        L::store(p + L::N, x.b);
    }
#define HALCYRA_PAIR_OP2(name) \
    static V name(V x, V y) { return two(L::name(x.a, y.a), L::name(x.b, y.b)); }
    HALCYRA_PAIR_OP2(add)
    HALCYRA_PAIR_OP2(sub)
    HALCYRA_PAIR_OP2(and_)
    HALCYRA_PAIR_OP2(or_)
    HALCYRA_PAIR_OP2(xor_)
    HALCYRA_PAIR_OP2(shlv)
    HALCYRA_PAIR_OP2(shrv)
    HALCYRA_PAIR_OP2(mul32)
#undef HALCYRA_PAIR_OP2
    template <int k> static V shl(V x) { return two(L::template shl<k>(x.a), L::template shl<k>(x.b)); }
    template <int k> static V shr(V x) { return two(L::template shr<k>(x.a), L::template shr<k>(x.b)); }
    static M ltU(V x, V y) { return twoM(L::ltU(x.a, y.a), L::ltU(x.b, y.b)); }
    static M ltS(V x, V y) { return twoM(L::ltS(x.a, y.a), L::ltS(x.b, y.b)); }
    static M eq(V x, V y) { return twoM(L::eq(x.a, y.a), L::eq(x.b, y.b)); }
    static M isNeg(V x) { return twoM(L::isNeg(x.a), L::isNeg(x.b)); }
    static V sel(M m, V t, V f) { return two(L::sel(m.a, t.a, f.a), L::sel(m.b, t.b, f.b)); }
    static V addIf(V x, M m, V y) { return two(L::addIf(x.a, m.a, y.a), L::addIf(x.b, m.b, y.b)); }
    static M mnot(M m) { return twoM(L::mnot(m.a), L::mnot(m.b)); }
    static M mand(M x, M y) { return twoM(L::mand(x.a, y.a), L::mand(x.b, y.b)); }
    static V sext16(V x) { return two(L::sext16(x.a), L::sext16(x.b)); }
    static V sar1(V x) { return two(L::sar1(x.a), L::sar1(x.b)); }
    static V normalize(V x, V* lz) { return two(L::normalize(x.a, &lz->a), L::normalize(x.b, &lz->b)); }
    static V lookup4(const uint64_t* row, V i) { return two(L::lookup4(row, i.a), L::lookup4(row, i.b)); }
    static V lookup8(const uint64_t* row, V i) { return two(L::lookup8(row, i.a), L::lookup8(row, i.b)); }
    static V lookup16(const uint64_t* row, V i) { return two(L::lookup16(row, i.a), L::lookup16(row, i.b)); }
};

template <class L>
struct Lanes {
    typedef typename L::V V;
    typedef typename L::M M;
    enum { N = L::N };

    /* N IntFp values: mantissas, exponents (sign-extended 16-bit values)
     * and signs (0 or 0xFFFF). */
    struct F {
        V m, e, s;
    };

    static V one() { return L::set1(1); }
    static V zeroExp() { return L::set1((uint64_t)(int64_t)zeroExponent); }

    static F broadcast(const Fp64& x)
    {
        F r;
        r.m = L::set1(x.m);
        r.e = L::set1((uint64_t)(int64_t)x.e);
        r.s = L::set1(x.s);
        return r;
    }

    static F load(const Fp64* x)
    {
        alignas(64) uint64_t m[N], e[N], s[N];
        for (int k = 0; k < N; ++k) {
            m[k] = x[k].m;
            e[k] = (uint64_t)(int64_t)x[k].e;
            s[k] = x[k].s;
        }
        F r;
        r.m = L::load(m);
        r.e = L::load(e);
        r.s = L::load(s);
        return r;
    }

    static void store(const F& x, Fp64* out)
    {
        alignas(64) uint64_t m[N], e[N], s[N];
        L::store(m, x.m);
        L::store(e, x.e);
        L::store(s, x.s);
        for (int k = 0; k < N; ++k)
            out[k] = makeFp(m[k], (int32_t)(int64_t)e[k], (uint32_t)s[k]);
    }

    static F selF(M m, const F& t, const F& f)
    {
        F r;
        r.m = L::sel(m, t.m, f.m);
        r.e = L::sel(m, t.e, f.e);
        r.s = L::sel(m, t.s, f.s);
        return r;
    }

    static V mulHighNoLow(V a, V b)
    {
        const V ah = L::template shr<32>(a), bh = L::template shr<32>(b);
        const V hh = L::mul32(ah, bh), hl = L::mul32(ah, b), lh = L::mul32(a, bh);
        const V mid = L::add(hl, lh);
        const V r = L::add(hh, L::template shr<32>(mid));
        return L::addIf(r, L::ltU(mid, hl), L::set1(UINT64_C(1) << 32));
    }

    static V mulHigh(V a, V b)
    {
        const V ah = L::template shr<32>(a), bh = L::template shr<32>(b);
        const V ll = L::mul32(a, b), lh = L::mul32(a, bh), hl = L::mul32(ah, b), hh = L::mul32(ah, bh);
        const V low = L::set1(0xFFFFFFFFu);
        const V mid = L::add(L::add(L::template shr<32>(ll), L::and_(lh, low)), L::and_(hl, low));
        return L::add(L::add(L::add(hh, L::template shr<32>(lh)), L::template shr<32>(hl)), L::template shr<32>(mid));
    }

    static F mul(const F& a, const F& b)
    {
        const V p = mulHighNoLow(a.m, b.m);
        const V top = L::template shr<63>(p);
        const V m = L::shlv(p, L::xor_(top, one()));
        const M nonZero = L::isNeg(m);
        F r;
        r.m = L::sel(nonZero, m, L::zero());
        r.e = L::sel(nonZero, L::sext16(L::add(L::add(a.e, b.e), top)), zeroExp());
        r.s = L::xor_(a.s, b.s);
        return r;
    }

    /* alignSum's operands: a the one with the larger exponent (x on a tie),
     * mb the other's mantissa shifted to a's exponent. */
    struct Aligned {
        V am, mb, e, as, bs;
    };

    static Aligned align(const F& x, const F& y)
    {
        const M swap = L::ltS(x.e, y.e);
        const V bm = L::sel(swap, x.m, y.m), be = L::sel(swap, x.e, y.e);
        Aligned a;
        a.am = L::sel(swap, y.m, x.m);
        a.e = L::sel(swap, y.e, x.e);
        a.as = L::sel(swap, y.s, x.s);
        a.bs = L::sel(swap, x.s, y.s);
        a.mb = L::shrv(bm, L::sub(a.e, be));
        return a;
    }

    /* sameSignSum: the mantissas' sum, a carry shifted in at the top. */
    static F sameSignSum(const Aligned& a)
    {
        const V sum = L::add(a.am, a.mb);
        const M carry = L::ltU(sum, a.am);
        F r;
        r.m = L::sel(carry, L::or_(L::template shr<1>(sum), L::set1(topBit)), sum);
        r.e = L::sext16(L::addIf(a.e, carry, one()));
        r.s = a.as;
        return r;
    }

    /* addSameSignFp */
    static F addSameSign(const F& x, const F& y) { return sameSignSum(align(x, y)); }

    static F add(const F& x, const F& y)
    {
        const Aligned a = align(x, y);
        const V am = a.am, mb = a.mb, e = a.e, as = a.as, bs = a.bs;
        const F sum = sameSignSum(a);

        const M borrow = L::ltU(am, mb);
        const V d = L::sub(am, mb);
        const V diff = L::sel(borrow, L::sub(L::zero(), d), d);
        const V diffS = L::sel(borrow, bs, as);
        V lz;
        const V diffM = L::normalize(diff, &lz);
        const M zeroDiff = L::eq(diff, L::zero());

        const M same = L::eq(as, bs);
        F r;
        r.m = L::sel(same, sum.m, diffM);
        r.e = L::sel(same, sum.e, L::sext16(L::sel(zeroDiff, zeroExp(), L::sub(e, lz))));
        r.s = L::sel(same, as, L::sel(zeroDiff, L::zero(), diffS));
        return r;
    }

    static F sqrt(const F& v)
    {
        const V fraction31 = L::and_(L::template shr<32>(v.m), L::set1(0x7FFFFFFFu));
        V segment = L::template shl<2>(L::and_(v.e, one()));
        for (int k = 0; k < 3; ++k)
            segment = L::addIf(segment, L::mnot(L::ltS(fraction31, L::set1(sqrtSegmentBounds[k]))), one());
        const V t = L::and_(v.m, L::set1(~topBit));
        V acc = L::lookup8(laneTables.sqrtRows[0], segment);
        for (int j = 1; j <= 9; ++j)
            acc = L::sub(L::lookup8(laneTables.sqrtRows[j], segment), L::template shl<1>(mulHigh(t, acc)));
        const V root = L::add(L::lookup8(laneTables.sqrtRows[10], segment), L::template shl<1>(mulHigh(t, acc)));
        const M nonZero = L::mnot(L::eq(v.m, L::zero()));
        F r;
        r.m = L::sel(nonZero, root, L::zero());
        r.e = L::sel(nonZero, L::sar1(v.e), zeroExp());
        r.s = L::zero();
        return r;
    }

    static F reciprocal(const F& d)
    {
        V y = L::lookup16(laneTables.seeds, L::and_(L::template shr<59>(d.m), L::set1(0xF)));
        const V t = L::template shl<1>(d.m);
        for (int step = 0; step < 4; ++step) {
            const V yt = mulHigh(y, t);
            const V ym = L::add(yt, y);
            const V eps = L::sel(L::ltU(ym, yt), L::zero(), L::sub(L::zero(), ym));
            y = L::add(y, mulHigh(y, eps));
        }
        F r;
        r.m = y;
        r.e = L::sub(L::set1(~UINT64_C(0)), d.e); /* -1 - e stays a 16-bit value */
        r.s = d.s;
        return r;
    }

    static F expNeg(const F& s)
    {
        F log2e;
        log2e.m = L::set1(log2eMantissa);
        log2e.e = L::zero();
        log2e.s = L::zero();
        const F u = mul(s, log2e);
        const M zero = L::mnot(L::ltS(u.e, L::set1(10)));
        const M whole = L::mnot(L::ltS(u.e, L::zero()));
        const V e = L::sel(L::mand(whole, L::mnot(zero)), u.e, L::zero());
        const V wholePart = L::shrv(u.m, L::sub(L::set1(63), e));
        const V wholeFraction = L::shlv(u.m, L::add(e, one()));
        const V smallFraction = L::shrv(u.m, L::sub(L::sub(L::zero(), u.e), one()));
        const V fraction = L::sel(whole, wholeFraction, smallFraction);
        const V n0 = L::sub(L::zero(), L::sel(whole, wholePart, L::zero()));
        const V n = L::addIf(n0, L::mnot(L::eq(fraction, L::zero())), L::set1(~UINT64_C(0)));
        const V f = L::sub(L::zero(), fraction);
        const V segment = L::template shr<62>(f);
        const V fr = L::and_(f, L::set1(~UINT64_C(0) >> 2));
        V acc = L::lookup4(laneTables.pow2Rows[0], segment);
        for (int j = 1; j <= 8; ++j)
            acc = L::add(L::lookup4(laneTables.pow2Rows[j], segment), mulHigh(fr, acc));
        F r;
        r.m = L::sel(zero, L::zero(), acc);
        r.e = L::sel(zero, zeroExp(), n);
        r.s = L::zero();
        return r;
    }

    struct Stream {
        F a0, a1, a2, negC0, negC1, negC2, sigmaSq2Inv;
    };

    /* Streams handled per pass over the points (as in the portable form). */
    static const uint32_t streamsPerPass = 4;

    struct Constants {
        F gMid, losX, losY, losZ, mSunR0, qInvSqr, r0, bgA, bgB, bgC;
        bool aux;
    };

    static F term(const Stream& s, const F& x, const F& y, const F& z, const F& w)
    {
        F dxs = add(x, s.negC0);
        F dys = add(y, s.negC1);
        F dzs = add(z, s.negC2);
        F proj = add(add(mul(s.a0, dxs), mul(s.a1, dys)), mul(s.a2, dzs));
        proj.s = L::xor_(proj.s, L::set1(negativeSign));
        dxs = add(dxs, mul(proj, s.a0));
        dys = add(dys, mul(proj, s.a1));
        dzs = add(dzs, mul(proj, s.a2));
        /* squares are never negative */
        const F len = addSameSign(addSameSign(mul(dxs, dxs), mul(dys, dys)), mul(dzs, dzs));
        return mul(w, expNeg(mul(len, s.sigmaSq2Inv)));
    }

    /* a + b; the same-sign sum where Positive says both are positive */
    template <bool Positive>
    static F sum(const F& a, const F& b)
    {
        return Positive ? addSameSign(a, b) : add(a, b);
    }

    /* The sums over the points: the scalar sums without a branch */
    template <bool Positive>
    static Fp64 sum(const Fp64& a, const Fp64& b)
    {
        return Positive ? addSameSignFpNoBranch(a, b) : addFpNoBranch(a, b);
    }

    /* The points i ... i + valid - 1 (valid <= N; the remaining lanes
     * repeat the last point and are not summed). Positive as in the
     * portable form's kernel (probabilities_arm_novfp.cpp). */
    template <bool Positive>
    static void block(const Constants& kc, const Stream* streams, uint32_t count, bool background, const IntFp* dx,
                      const IntFp* distances, const IntFp* weights, int32_t i, int valid, Fp64* bg,
                      bool* bgInfinite, Fp64* sums)
    {
        Fp64 rs[N], ws[N], hs[N];
        for (int k = 0; k < N; ++k) {
            const int p = i + (k < valid ? k : valid - 1);
            rs[k] = unpack(distances[p]);
            ws[k] = unpack(weights[p]);
            if (background && kc.aux)
                hs[k] = unpack(dx[p]);
        }
        const F r = load(rs), w = load(ws);
        const F z = mul(r, kc.losZ);
        const F y = mul(r, kc.losY);
        const F x = add(kc.mSunR0, mul(r, kc.losX));
        Fp64 bgTerms[N];
        alignas(64) uint64_t inf[N];

        if (background) {
            const F v = sum<Positive>(addSameSign(mul(x, x), mul(y, y)), mul(mul(z, z), kc.qInvSqr));
            const F rg = sqrt(v);
            const F rsum = sum<Positive>(rg, kc.r0);
            const F denominator = mul(mul(mul(rsum, rsum), rsum), rg);
            const M infinite = L::eq(denominator.m, L::zero());
            F t = mul(w, reciprocal(denominator));
            F zeroes;
            zeroes.m = L::zero();
            zeroes.e = zeroExp();
            zeroes.s = L::zero();
            t = selF(infinite, zeroes, t);
            if (kc.aux) {
                const F h = add(kc.gMid, load(hs));
                const F q = add(mul(add(mul(h, kc.bgA), kc.bgB), h), kc.bgC);
                t = add(t, mul(q, w));
            }
            store(t, bgTerms);
            L::store(inf, L::sel(infinite, L::set1(1), L::zero()));
        }

        Fp64 terms[streamsPerPass][N];
        for (uint32_t j = 0; j < count; ++j)
            store(term(streams[j], x, y, z, w), terms[j]);

        if (background)
            for (int k = 0; k < valid; ++k)
                *bgInfinite |= inf[k] != 0;
        const bool general = !Positive || kc.aux;
        switch (count) {
        case 1: addTerms<Positive, 1>(general, background, bgTerms, terms, valid, bg, sums); break;
        case 2: addTerms<Positive, 2>(general, background, bgTerms, terms, valid, bg, sums); break;
        case 3: addTerms<Positive, 3>(general, background, bgTerms, terms, valid, bg, sums); break;
        default: addTerms<Positive, 4>(general, background, bgTerms, terms, valid, bg, sums); break;
        }
    }

    /* The block's terms added to the sums of Count streams and, where
     * background is set, to *bg (by the general sum where general is set),
     * each sum in point order. The sums side by side, in locals, so that
     * their chains overlap and stay in registers (a function of its own:
     * inlined into the block, GCC kept them on the stack). */
    template <bool Positive, uint32_t Count>
    __attribute__((noinline)) static void addTerms(bool general, bool background, const Fp64* bgTerms,
                                                   const Fp64 (*terms)[N], int valid, Fp64* bg, Fp64* sums)
    {
        Fp64 s[Count];
        for (uint32_t j = 0; j < Count; ++j)
            s[j] = sums[j];
        Fp64 b = *bg;
        if (!background)
            for (int k = 0; k < valid; ++k)
                for (uint32_t j = 0; j < Count; ++j)
                    s[j] = sum<Positive>(s[j], terms[j][k]);
        else if (general)
            for (int k = 0; k < valid; ++k) {
                b = addFpNoBranch(b, bgTerms[k]);
                for (uint32_t j = 0; j < Count; ++j)
                    s[j] = sum<Positive>(s[j], terms[j][k]);
            }
        else
            for (int k = 0; k < valid; ++k) {
                b = sum<Positive>(b, bgTerms[k]);
                for (uint32_t j = 0; j < Count; ++j)
                    s[j] = sum<Positive>(s[j], terms[j][k]);
            }
        for (uint32_t j = 0; j < Count; ++j)
            sums[j] = s[j];
        *bg = b;
    }

    static double kernel(const AstronomyParameters* ap, const StreamConstantsIntFp* sc, const IntFp* dx,
                         const IntFp* distances, const IntFp* weights, const LineOfSightIntFp* los, double g_mid,
                         double multiplier, double* streamTmps, IntFp* streamTmpsIntFp)
    {
        const uint32_t nStreams = ap->number_streams;
        const int32_t convolve = (int32_t)ap->convolve; /* a negative count has no points */
        Constants kc;
        kc.aux = ap->aux_bg_profile != 0;
        kc.gMid = broadcast(fpFromDoubleBits(g_mid));
        kc.losX = broadcast(unpack(los->x));
        kc.losY = broadcast(unpack(los->y));
        kc.losZ = broadcast(unpack(los->z));
        kc.mSunR0 = broadcast(unpack(ap->m_sun_r0_fp));
        kc.qInvSqr = broadcast(unpack(ap->q_inv_sqr_fp));
        kc.r0 = broadcast(unpack(ap->r0_fp));
        kc.bgA = broadcast(unpack(ap->bg_a_fp));
        kc.bgB = broadcast(unpack(ap->bg_b_fp));
        kc.bgC = broadcast(unpack(ap->bg_c_fp));
        Fp64 bg = zeroFp(0);
        bool bgInfinite = false;
        const bool positive = sameSignSumsHold(weights, convolve, ap->r0_fp, ap->q_inv_sqr_fp);

        uint32_t first = 0;
        do {
            const uint32_t count = nStreams - first < streamsPerPass ? nStreams - first : streamsPerPass;
            const bool background = first == 0;
            Stream streams[streamsPerPass];
            Fp64 sums[streamsPerPass];
            for (uint32_t j = 0; j < count; ++j) {
                const StreamConstantsIntFp& s = sc[first + j];
                streams[j].a0 = broadcast(unpack(s.a_fp[0]));
                streams[j].a1 = broadcast(unpack(s.a_fp[1]));
                streams[j].a2 = broadcast(unpack(s.a_fp[2]));
                streams[j].negC0 = broadcast(unpack(s.neg_c_fp[0]));
                streams[j].negC1 = broadcast(unpack(s.neg_c_fp[1]));
                streams[j].negC2 = broadcast(unpack(s.neg_c_fp[2]));
                streams[j].sigmaSq2Inv = broadcast(unpack(s.sigma_sq2_inv_fp));
                sums[j] = zeroFp(0);
            }

            for (int32_t i = 0; i < convolve; i += N) {
                const int valid = convolve - i < N ? convolve - i : N;
                if (positive)
                    block<true>(kc, streams, count, background, dx, distances, weights, i, valid, &bg, &bgInfinite,
                                sums);
                else
                    block<false>(kc, streams, count, background, dx, distances, weights, i, valid, &bg, &bgInfinite,
                                 sums);
            }

            for (uint32_t j = 0; j < count; ++j) {
                streamTmpsIntFp[first + j] = pack(sums[j]);
                streamTmps[first + j] = fpToDoubleBits(sums[j]) * multiplier;
            }
            first += count;
        } while (first < nStreams);

        const double bgValue = bgInfinite ? doubleFromBits(doubleInfinityBits) : fpToDoubleBits(bg);
        return bgValue * multiplier;
    }

    /* One operation of the arithmetic over n values, N at a time (the
     * tests' view of the lanes). */
    static void apply(int op, const IntFp* a, const IntFp* b, IntFp* out, size_t n)
    {
        if (op == NOVFP_OP_POINT_SUM || op == NOVFP_OP_POINT_SUM_SAME_SIGN) {
            for (size_t i = 0; i < n; ++i)
                out[i] = pack(op == NOVFP_OP_POINT_SUM ? sum<false>(unpack(a[i]), unpack(b[i]))
                                                       : sum<true>(unpack(a[i]), unpack(b[i])));
            return;
        }
        for (size_t i = 0; i < n; i += N) {
            Fp64 av[N], bv[N], rv[N];
            for (int k = 0; k < N; ++k) {
                const size_t p = i + k < n ? i + k : n - 1;
                av[k] = unpack(a[p]);
                bv[k] = b ? unpack(b[p]) : av[k];
            }
            const F x = load(av), y = load(bv);
            F r;
            switch (op) {
            case NOVFP_OP_MUL: r = mul(x, y); break;
            case NOVFP_OP_ADD: r = add(x, y); break;
            case NOVFP_OP_ADD_SAME_SIGN: r = addSameSign(x, y); break;
            case NOVFP_OP_SQRT: r = sqrt(x); break;
            case NOVFP_OP_RECIPROCAL: r = reciprocal(x); break;
            default: r = expNeg(x); break;
            }
            store(r, rv);
            for (int k = 0; k < N && i + k < n; ++k)
                out[i + k] = pack(rv[k]);
        }
    }
};

} // namespace

#endif
