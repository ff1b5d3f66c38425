/* Derived model constants, the stream geometry, the magnitude-convolution
 * quadrature, the per-cut tables and the photometric and sky-coordinate
 * conversions. */
#ifndef MODEL_CONSTANTS_H
#define MODEL_CONSTANTS_H

#include <stdint.h>
#include <stdio.h>

#include "intfp.h"
#include "separation_types.h"

typedef struct {
    double x, y, z, w;
} Vector4;

typedef struct {
    double a[4];
    double c[4];
    double sigma_sq2_inv;
    int large_sigma;
} StreamConstants;

/* The integer-only kernel's form of one stream's constants. */
typedef struct {
    IntFp a_fp[4];
    IntFp neg_c_fp[4];
    IntFp sigma_sq2_inv_fp;
    int large_sigma;
} StreamConstantsIntFp;

typedef struct {
    double* dx;
    double* qgaus_W;
    IntFp* dx_fp;
} StreamGauss;

typedef struct {
    double nu;
    double id;
} NuConstants;

typedef struct {
    double volume_weight;
    double g_mid;
} RStepConstants;

typedef struct {
    double distance;
    double weight;
} ConvolutionPoint;

typedef struct {
    double x, y, z, w;
} LineOfSight;

typedef struct {
    IntFp x, y, z;
} LineOfSightIntFp;

typedef struct {
    double l, b;
} GalacticLB;

/* The derived fields of ap from the background; 0, or 1 after the message
 * on messages when convolve is not even, positive and at most 256. */
int deriveModelConstants(AstronomyParameters& ap, const BackgroundParameters& bg, FILE* messages);

/* The limit of the IntFp engine: 0, or 1 after "IntFp Engine cant handle
 * r0<0.0\n" on messages for a negative core radius. Only for a model that
 * runs on the integer-only kernel. */
int checkIntFpEngineLimits(const AstronomyParameters& ap, FILE* messages);

/* The IntFp copies of m_sun_r0, q_inv_sqr, r0, bg_a, bg_b and bg_c that the
 * integer-only kernel reads. */
void convertModelConstantsToIntFp(AstronomyParameters& ap);

/* The integer-only kernel's form of the stream constants (a new array from
 * hcMallocA): a, the negated centre and sigma_sq2_inv as IntFp values. */
StreamConstantsIntFp* buildStreamConstantsIntFp(const StreamConstants* sc, uint32_t numberStreams);

void setStreamExpWeights(const AstronomyParameters& ap, Streams& streams);
StreamConstants* buildStreamConstants(const AstronomyParameters& ap, const Streams& streams);
StreamGauss buildStreamGauss(uint32_t convolve);
void freeStreamGauss(StreamGauss* sg);
void gaussLegendre(double x1, double x2, double x[], double w[], int n);
NuConstants nuConstantsForStep(const IntegralArea& area, uint32_t nuStep);

/* Convolution point j of the magnitude convolution around gMid: its
 * distance in kpc and its weight (Gaussian in the magnitude offset, the
 * quadrature weight and the distance cubed). The cut tables and the stars
 * of the likelihood both take their points from here. */
ConvolutionPoint convolutionPoint(const AstronomyParameters& ap, StreamGauss sg, uint32_t j, double gMid);

ConvolutionPoint* buildRStepTables(const AstronomyParameters& ap, const IntegralArea& area,
                                   StreamGauss sg, RStepConstants** rstepsOut, int layout);
double distanceToMagnitude(double r);
double detectionWeight(double r, double g);
GalacticLB greatCircleToGalactic(int wedge, double mu, double nu);
Vector4 galacticToCartesian(const AstronomyParameters& ap, Vector4 lbr);
Vector4 cartesianToMagnitudeFrame(const AstronomyParameters& ap, Vector4 p, double offset);

#endif
