/* The extension module halcyra._halcyra: the scientists' tools' evaluation of
 * fit vectors (point_evaluation.h) behind a Python class. The
 * package halcyra (python/halcyra/__init__.py) wraps it with the result
 * records, the exceptions and the documentation; this file only converts.
 *
 * Every evaluation runs with the interpreter's lock released and in the
 * default floating-point environment: the BOINC libraries this module
 * links set flush-to-zero and denormals-are-zero when they are loaded, and
 * the worker's numbers are those of the default environment. The module's
 * start puts back the bits the libraries' load set, so that the
 * interpreter keeps computing as before the import; each call sets the
 * default for its own evaluations (threads started by a batch inherit it)
 * and restores the caller's environment afterwards. */
#include <fenv.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "message_kinds.h"
#include "point_evaluation.h"
#include "point_pool.h"

namespace py = pybind11;

namespace {

/* The default floating-point environment for the lifetime of the object,
 * the caller's again afterwards. */
class DefaultFloatingPoint {
  public:
    DefaultFloatingPoint()
    {
        fegetenv(&saved_);
        fesetenv(FE_DFL_ENV);
    }
    ~DefaultFloatingPoint() { fesetenv(&saved_); }
    DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
    DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

  private:
    fenv_t saved_;
};

/* The flush-to-zero and denormals-are-zero bits the BOINC libraries'
 * constructors set when this module is loaded. */
void undoLibraryFloatingPointMode()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() & ~0x8040u);
#endif
}

py::tuple resultTuple(const PointResult& r)
{
    return py::make_tuple(r.ok, r.status, r.backgroundIntegral, r.streamIntegrals, r.backgroundLikelihood,
                          r.streamOnlyLikelihoods, r.searchLikelihood);
}

class Evaluator {
  public:
    Evaluator(const std::string& parameters, const std::string& stars, const std::string& kernel,
              double scriptCpuSeconds, size_t scriptMemoryBytes, const std::vector<double>& probe)
    {
        PointSetup setup;
        setup.parametersFile = parameters;
        setup.starsFile = stars;
        if (kernelFromName(kernel.c_str(), &setup.kernel))
            throw py::value_error("unknown kernel '" + kernel + "'");
        kernel_ = kernelShortName(setup.kernel);
        setup.scriptCpuSeconds = scriptCpuSeconds;
        setup.scriptMemoryBytes = scriptMemoryBytes;
        if (!probe.empty())
            setup.probe = fitPointFromValues(probe);

        std::string message;
        int rc;
        {
            py::gil_scoped_release unlocked;
            DefaultFloatingPoint fp;
            rc = openPointSetup(&setup, &evaluator_, &model_, &message);
        }
        if (rc)
            throw std::runtime_error(message);
    }
    ~Evaluator() { closePointSetup(evaluator_); }
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    const PointModel& model() const { return model_; }
    const std::string& kernel() const { return kernel_; }

    py::tuple evaluate(const std::vector<double>& values)
    {
        const FitPoint point = fitPointFromValues(values);
        PointResult r;
        {
            py::gil_scoped_release unlocked;
            DefaultFloatingPoint fp;
            evaluatePoint(evaluator_, &point, &r);
        }
        return resultTuple(r);
    }

    py::tuple separate(const std::vector<double>& values, int seed, const std::string& outputFile)
    {
        const FitPoint point = fitPointFromValues(values);
        PointResult r;
        std::string notices;
        {
            py::gil_scoped_release unlocked;
            DefaultFloatingPoint fp;
            separatePoint(evaluator_, &point, seed, outputFile, &r, &notices);
        }
        return py::make_tuple(resultTuple(r), notices);
    }

    /* The rows of an (n, k) array on `threads` threads: the arrays of every
     * number, the ok flags and the statuses, in row order. */
    py::tuple evaluateMany(py::array_t<double, py::array::c_style | py::array::forcecast> vectors, unsigned threads)
    {
        if (vectors.ndim() != 2)
            throw py::value_error("the vectors must be a two-dimensional array, one fit vector a row");
        const size_t n = (size_t) vectors.shape(0);
        const size_t k = (size_t) vectors.shape(1);
        const size_t streams = model_.numberStreams;

        std::vector<FitPoint> points(n);
        {
            auto v = vectors.unchecked<2>();
            std::vector<double> row(k);
            for (size_t i = 0; i < n; ++i) {
                for (size_t j = 0; j < k; ++j)
                    row[j] = v(i, j);
                points[i] = fitPointFromValues(row);
            }
        }

        py::array_t<bool> ok((py::ssize_t) n);
        py::array_t<double> bgIntegral((py::ssize_t) n), bgLikelihood((py::ssize_t) n), search((py::ssize_t) n);
        py::array_t<double> streamIntegral({ (py::ssize_t) n, (py::ssize_t) streams });
        py::array_t<double> streamLikelihood({ (py::ssize_t) n, (py::ssize_t) streams });
        std::vector<std::string> statuses(n);
        {
            bool* okData = ok.mutable_data();
            double* bgI = bgIntegral.mutable_data();
            double* bgL = bgLikelihood.mutable_data();
            double* s = search.mutable_data();
            double* sI = streamIntegral.mutable_data();
            double* sL = streamLikelihood.mutable_data();
            py::gil_scoped_release unlocked;
            DefaultFloatingPoint fp;
            evaluatePoints(evaluator_, points, threads < 1 ? 1u : threads, [&](size_t i, const PointResult& r) {
                okData[i] = r.ok;
                statuses[i] = r.status;
                bgI[i] = r.backgroundIntegral;
                bgL[i] = r.backgroundLikelihood;
                s[i] = r.searchLikelihood;
                for (size_t j = 0; j < streams; ++j) {
                    sI[i * streams + j] = r.streamIntegrals[j];
                    sL[i * streams + j] = r.streamOnlyLikelihoods[j];
                }
            });
        }
        return py::make_tuple(ok, statuses, bgIntegral, streamIntegral, bgLikelihood, streamLikelihood, search);
    }

  private:
    PointEvaluator* evaluator_ = nullptr;
    PointModel model_;
    std::string kernel_;
};

std::vector<std::string> kernelNames()
{
    std::vector<std::string> names;
    for (int k = KERNEL_AUTOMATIC; k <= KERNEL_NOVFP; ++k)
        names.push_back(kernelShortName((KernelId) k));
    return names;
}

} // namespace

PYBIND11_MODULE(_halcyra, m)
{
    undoLibraryFloatingPointMode();
    /* Scripts are read in a process of their own (one child per read), so
     * that a script that takes the interpreter down (a pattern deep enough
     * to overflow the C stack) fails its read, not this interpreter; started
     * here, in the importing thread, before the program's own threads. A
     * process forked from this one starts its own at its first read. */
    startPointReader();
    m.doc() = "The evaluation of fit vectors on the worker's code; use the package halcyra, which wraps it.";
    m.attr("KERNELS") = py::cast(kernelNames());
    m.def("processor_count", &processorCount, "The number of processors online.");
    m.def(
        "failure_kind", [](const std::string& message) { return failureKindName(failureKind(message)); },
        py::arg("message"),
        "The kind of failure a message reports: \"script_budget\", \"refused_value\", \"input\" or \"model\".");

    py::class_<Evaluator>(m, "Evaluator")
        .def(py::init<const std::string&, const std::string&, const std::string&, double, size_t,
                      const std::vector<double>&>(),
             py::arg("parameters"), py::arg("stars"), py::arg("kernel"), py::arg("script_cpu_seconds"),
             py::arg("script_memory_bytes"), py::arg("probe"))
        .def_property_readonly("fit_names", [](const Evaluator& e) { return e.model().fitNames; })
        .def_property_readonly("default_vector",
                               [](const Evaluator& e) -> py::object {
                                   if (!e.model().haveDefaultVector)
                                       return py::none();
                                   return py::cast(e.model().defaultVector);
                               })
        .def_property_readonly("number_streams", [](const Evaluator& e) { return e.model().numberStreams; })
        .def_property_readonly("number_stars", [](const Evaluator& e) { return e.model().numberStars; })
        .def_property_readonly("script", [](const Evaluator& e) { return e.model().script; })
        .def_property_readonly("fast_profile", [](const Evaluator& e) { return e.model().fastProfile; })
        .def_property_readonly("kernel", &Evaluator::kernel)
        .def("evaluate", &Evaluator::evaluate, py::arg("values"))
        .def("separate", &Evaluator::separate, py::arg("values"), py::arg("seed"), py::arg("output"))
        .def("evaluate_many", &Evaluator::evaluateMany, py::arg("vectors"), py::arg("threads"));
}
