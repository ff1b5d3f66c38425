"""The halo model's evaluation, from Python.

One ``Evaluator`` is made from a parameters file (a Lua script or the legacy
text format) and a star file; it evaluates fit vectors exactly as the worker
evaluates ``-np N -p v1 ... vN`` and as ``halcyra_scan`` evaluates its
points, bit for bit: the same readers, fit mapping, model constants, kernels
and likelihood, on the same evaluation records.

A fit vector is q, r0, then for every stream epsilon, mu, r, theta, phi and
sigma (``Evaluator.fit_names`` names them as the scan's header does).

    >>> import halcyra
    >>> ev = halcyra.Evaluator("examples/astronomy_parameters.txt", "examples/stars.txt", kernel="vfp")
    >>> r = ev.evaluate(ev.default_vector)
    >>> r.search_likelihood, r.log_likelihood
    >>> batch = ev.evaluate_many(vectors, threads=4)      # an (n, k) array
    >>> sep = ev.separate(ev.default_vector, seed=1)       # populations per star

Units. ``search_likelihood`` (and the other likelihoods) is the worker's
number: the mean base-10 log-likelihood per star. ``log_likelihood`` is the
total natural-log likelihood a sampler or a minimiser expects:

    log_likelihood = search_likelihood * number_stars * ln(10)

so -log_likelihood is the cost for iminuit with ``errordef = 0.5``
(``Minuit.LIKELIHOOD``), and ``log_likelihood`` is what emcee's ``log_prob``
returns (with a flat prior inside the bounds).

Errors raise exceptions derived from ``halcyra.Error`` carrying the
worker's message: ``FileError`` (also an ``OSError``), ``RefusedValueError``
(also a ``ValueError``), ``InputError`` and its ``ScriptBudgetError``,
and ``ModelError``. A failing point in ``evaluate_many`` does not raise: its
``ok`` is False, its ``status`` holds the message and its numbers are NaN.

Every evaluation runs with the interpreter's lock released and in the
default floating-point environment, whatever the caller's. Parameters
scripts are read in a child of a reader process that the import starts, so
that a script that would take the interpreter down (a pattern nested deeper
than the C stack, say) only fails its read.
"""

from __future__ import annotations

import math
import os
import stat
import tempfile
from typing import List, NamedTuple, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _halcyra

__all__ = ["Evaluator", "Result", "BatchResult", "Separation", "Error", "FileError", "RefusedValueError",
           "InputError", "ScriptBudgetError", "ModelError", "KERNELS", "LN10", "processor_count"]

#: The kernel names: "auto" chooses as the worker does on this host; any
#: other forces that kernel ("slow" fits every model; "fast", "vfp", "vfpv3"
#: and "novfp" need alpha = delta = 1; "vfp" and "vfpv3" run in their
#: portable form off 32-bit ARM, computing what those ARM classes compute).
KERNELS: Tuple[str, ...] = tuple(_halcyra.KERNELS)

#: ln(10), the factor between base-10 and natural logarithms.
LN10: float = math.log(10.0)

processor_count = _halcyra.processor_count


class Error(Exception):
    """An evaluation that failed; str(error) is the worker's message."""


class FileError(Error, OSError):
    """A parameters or star file that is missing, cannot be read or is not
    a regular file (a FIFO, a device, a directory, a socket); errno (None
    for the last) and filename say which and why."""

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""


class RefusedValueError(Error, ValueError):
    """A value refused: one that is not finite (in a file or a fit vector), a
    cut range whose minimum is not below its maximum, a star at a distance
    that is not positive, a fit vector of the wrong length, an unknown
    kernel name or a bad option."""


class InputError(Error):
    """A parameters file that neither the script reader nor the legacy
    reader accepts (the messages of both readers), or a star file that its
    reader does not accept."""


class ScriptBudgetError(InputError):
    """A parameters script that ran past its budget of instructions, its
    CPU time backstop, its memory cap or its output cap."""


class ModelError(Error):
    """A model the checks refuse (a convolve count out of range, an r0 the
    integer-only engine cannot take, a forced kernel that does not fit the
    background profile) or an evaluation that failed on the way (an
    integral that is not a number)."""


# The class of each kind of failure the evaluation library tells apart by
# its messages; any other failure is the default's.
_CLASSES = {
    "script_budget": ScriptBudgetError,
    "refused_value": RefusedValueError,
    "input": InputError,
}


def _error(message: str, default: type = ModelError) -> Error:
    return _CLASSES.get(_halcyra.failure_kind(message), default)(message)


class Result(NamedTuple):
    """The whole result of one fit vector: the worker's result block, the
    total natural-log likelihood and the status (the fields below)."""
    background_integral: float
    stream_integral: Tuple[float, ...]
    background_likelihood: float
    stream_only_likelihood: Tuple[float, ...]
    search_likelihood: float
    log_likelihood: float
    status: str

    @property
    def ok(self) -> bool:
        return self.status == "ok"


class BatchResult(NamedTuple):
    """The results of n fit vectors as arrays, row i for vector i (the
    fields of Result, each an array of n rows, stream_integral and
    stream_only_likelihood of n x streams; ok an array of n flags); a
    failing vector has ok False, its message in status and NaN numbers."""
    background_integral: np.ndarray
    stream_integral: np.ndarray
    background_likelihood: np.ndarray
    stream_only_likelihood: np.ndarray
    search_likelihood: np.ndarray
    log_likelihood: np.ndarray
    ok: np.ndarray
    status: List[str]

    def result(self, i: int) -> Result:
        """Row i as a Result."""
        return Result(float(self.background_integral[i]), tuple(float(v) for v in self.stream_integral[i]),
                      float(self.background_likelihood[i]), tuple(float(v) for v in self.stream_only_likelihood[i]),
                      float(self.search_likelihood[i]), float(self.log_likelihood[i]), self.status[i])


class Separation(NamedTuple):
    """The stars separated into populations, as the worker's ``-o FILE
    --seed SEED`` does: one entry per star, in star order."""
    populations: np.ndarray
    positions: np.ndarray
    result: Result
    summary: str


def _document(record, fields):
    for name, text in fields.items():
        getattr(record, name).__doc__ = text


_RESULT_FIELDS = {
    "background_integral": "The background density's integral over the cuts (the first minus the others).",
    "stream_integral": "Each stream's integral, in stream order.",
    "background_likelihood": "Mean log10 likelihood per star under the background alone.",
    "stream_only_likelihood": "Mean log10 likelihood per star under each stream alone.",
    "search_likelihood": "Mean log10 likelihood per star under the whole model: the worker's search likelihood, "
                         "which the project's search maximises.",
    "log_likelihood": "search_likelihood * number_stars * ln(10): the total log-likelihood in natural-log units.",
    "status": '"ok", or the message of the failure on one line.',
}
_document(Result, _RESULT_FIELDS)
_document(BatchResult, dict(_RESULT_FIELDS, ok="True where the vector was evaluated."))
_document(Separation, {
    "populations": "0 for the background, k for the k-th stream (the numbers of the worker's separation file).",
    "positions": "(stars, 3): each star's x, y, z in the frame whose z axis is the stripe's pole, as the worker "
                 "writes them (six decimals).",
    "result": "The evaluation of the vector (a Result).",
    "summary": "What the worker prints on standard output: the transformation matrix, the mixture weights and "
               "the summary per stream.",
})


def _log_likelihood(search: float, stars: int) -> float:
    return (search * stars) * LN10


# What a file that is not a regular file is, in the readers' words.
_KINDS = ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"),
          (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"))


def _check_readable(path: str, what: str) -> None:
    """Refuses a file that cannot be read, or that is not a regular file
    (the open of a FIFO would wait for a writer), as the readers do."""
    try:
        mode = os.stat(path).st_mode
        kind = None if stat.S_ISREG(mode) else next((name for test, name in _KINDS if test(mode)),
                                                    "of another kind")
        if kind is None:
            with open(path, "rb"):
                pass
    except OSError as e:
        error = FileError("cannot read the %s file '%s': %s" % (what, path, e.strerror))
        error.errno, error.strerror, error.filename = e.errno, e.strerror, path  # str() keeps the message
        raise error from None
    if kind is not None:
        error = FileError("cannot read the %s file '%s': it is %s, not a regular file" % (what, path, kind))
        error.filename = path
        raise error


class Evaluator:
    """The evaluation of fit vectors on one parameters file and one star
    file.

    Evaluator(parameters, stars, kernel="auto", script_cpu_seconds=0,
              script_memory_bytes=0, probe=None)

    parameters: a Lua script or a legacy parameters file, read as the worker
        reads it (a script first, then the legacy format). A legacy file, or
        a script that never reads its arguments, is read once; a script
        that reads its chunk arguments (``...``) is read again for every
        vector, with the vector's values as its arguments.
    stars: the star points file, read once.
    kernel: one of KERNELS.
    script_cpu_seconds, script_memory_bytes: the parameters script's CPU
        time backstop and memory cap (0: the worker's 20 s and 256 MB),
        beside the worker's budget of 10,000,000 instructions and 1 MiB of
        printed text; a script past any of them raises ScriptBudgetError.
    probe: a fit vector to read a script with that cannot be read without
        fit arguments (``defaultArgMapping({...})``); such a script has no
        default_vector.

    Raises FileError, RefusedValueError, InputError, ScriptBudgetError
    or ModelError with the worker's message.
    """

    def __init__(self, parameters: str, stars: str, kernel: str = "auto", script_cpu_seconds: float = 0.0,
                 script_memory_bytes: int = 0, probe: Optional[npt.ArrayLike] = None) -> None:
        parameters = os.fspath(parameters)
        stars = os.fspath(stars)
        if kernel not in KERNELS:
            raise RefusedValueError("unknown kernel '%s' (known: %s)" % (kernel, ", ".join(KERNELS)))
        if not (script_cpu_seconds >= 0 and math.isfinite(script_cpu_seconds)) or script_memory_bytes < 0:
            raise RefusedValueError("the script budget must be finite and not negative")
        _check_readable(parameters, "parameters")
        _check_readable(stars, "star points")
        probe_values = [] if probe is None else self._values(probe, None)
        try:
            self._core = _halcyra.Evaluator(parameters, stars, kernel, float(script_cpu_seconds),
                                            int(script_memory_bytes), probe_values)
        except RuntimeError as e:
            raise _error(str(e)) from None
        self.parameters = parameters
        self.stars = stars
        self._arguments = (parameters, stars, kernel, float(script_cpu_seconds), int(script_memory_bytes),
                           None if probe is None else tuple(probe_values))

    def __reduce__(self):
        # Pickled as the arguments it was made with: a process that
        # receives it (multiprocessing, mpi4py) reads the files itself.
        return (Evaluator, self._arguments)

    # The model

    @property
    def fit_names(self) -> Tuple[str, ...]:
        """The fit components' names, as the scan's header: q, r0, then
        epsilon_k, mu_k, r_k, theta_k, phi_k, sigma_k for stream k (fit_1 ...
        fit_N for a script that places its arguments elsewhere)."""
        return tuple(self._core.fit_names)

    @property
    def default_vector(self) -> Optional[np.ndarray]:
        """The model's own fit vector (the file read without fit arguments),
        or None for a script that cannot be read without them."""
        v = self._core.default_vector
        return None if v is None else np.array(v, dtype=float)

    @property
    def fit_length(self) -> int:
        """2 + 6 x number_streams."""
        return 2 + 6 * self._core.number_streams

    @property
    def number_streams(self) -> int:
        return self._core.number_streams

    @property
    def number_stars(self) -> int:
        return self._core.number_stars

    @property
    def kernel(self) -> str:
        """The kernel asked for (one of KERNELS)."""
        return self._core.kernel

    @property
    def script(self) -> bool:
        """Whether the parameters file is a Lua script (else legacy)."""
        return self._core.script

    @property
    def fast_profile(self) -> bool:
        """Whether the background has alpha = delta = 1 (the fast kernels fit)."""
        return self._core.fast_profile

    def __repr__(self) -> str:
        return "halcyra.Evaluator(%r, %r, kernel=%r)" % (self.parameters, self.stars, self.kernel)

    # Evaluations

    def _values(self, vector: npt.ArrayLike, length: Optional[int]) -> List[float]:
        values = np.asarray(vector, dtype=float)
        if values.ndim != 1:
            raise RefusedValueError("a fit vector must be one-dimensional; this one has shape %s" % (values.shape,))
        if length is not None and values.size != length:
            raise RefusedValueError("the fit vector has %d values; the model takes %d (q, r0 and six per stream)"
                                    % (values.size, length))
        return values.tolist()

    def _result(self, raw) -> Result:
        ok, status, bgi, si, bgl, sl, search = raw
        return Result(bgi, tuple(si), bgl, tuple(sl), search, _log_likelihood(search, self.number_stars), status)

    def evaluate(self, vector: npt.ArrayLike) -> Result:
        """The whole result of one fit vector; raises an Error subclass with
        the worker's message when the evaluation fails."""
        result = self._result(self._core.evaluate(self._values(vector, self.fit_length)))
        if not result.ok:
            raise _error(result.status)
        return result

    def log_likelihood(self, vector: npt.ArrayLike) -> float:
        """The total natural-log likelihood of one vector (raises on a
        failure, as evaluate does)."""
        return self.evaluate(vector).log_likelihood

    def evaluate_many(self, vectors: npt.ArrayLike, threads: int = 1) -> BatchResult:
        """Every row of an (n, fit_length) array, on `threads` threads at once
        with the interpreter's lock released; the rows' numbers are those of
        one evaluation at a time, whatever the number of threads. A failing
        row gives its status, it does not raise."""
        array = np.ascontiguousarray(vectors, dtype=float)
        if array.ndim == 1 and array.size == 0:
            array = array.reshape(0, self.fit_length)
        if array.ndim != 2 or array.shape[1] != self.fit_length:
            raise RefusedValueError("the vectors must be an (n, %d) array; this one has shape %s"
                                    % (self.fit_length, array.shape))
        if int(threads) < 1:
            raise RefusedValueError("threads must be at least 1, not %d" % threads)
        ok, status, bgi, si, bgl, sl, search = self._core.evaluate_many(array, int(threads))
        log_l = (search * float(self.number_stars)) * LN10
        return BatchResult(bgi, si, bgl, sl, search, log_l, ok, list(status))

    def separate(self, vector: npt.ArrayLike, seed: int, output: Optional[str] = None) -> Separation:
        """The stars of one vector separated into populations with the
        worker's draws from `seed` (the worker's ``--seed``). With `output`
        the worker's separation file is written there as well. Raises as
        evaluate does; a model with no stream or more than four cannot be
        separated (RefusedValueError)."""
        values = self._values(vector, self.fit_length)
        if not (1 <= self.number_streams <= 4):
            raise RefusedValueError("the separation needs 1 to 4 streams; the model has %d" % self.number_streams)
        seed = int(seed)
        if not -2 ** 31 <= seed < 2 ** 31:
            raise RefusedValueError("the seed must fit in 32 bits, not %d" % seed)
        with tempfile.TemporaryDirectory(prefix="halcyra-separation-") as tmp:
            path = os.fspath(output) if output is not None else os.path.join(tmp, "separation.txt")
            raw, summary = self._core.separate(values, seed, path)
            result = self._result(raw)
            if not result.ok:
                raise _error(result.status)
            populations, positions = _read_separation(path, self.number_stars)
        return Separation(populations, positions, result, summary)


def _read_separation(path: str, stars: int) -> Tuple[np.ndarray, np.ndarray]:
    populations = np.empty(stars, dtype=np.int64)
    positions = np.empty((stars, 3), dtype=float)
    with open(path) as f:
        lines = f.read().splitlines()
    if len(lines) != stars:
        raise ModelError("the separation output '%s' has %d lines for %d stars" % (path, len(lines), stars))
    for i, line in enumerate(lines):
        k, x, y, z = line.split()
        populations[i] = int(k)
        positions[i] = (float(x), float(y), float(z))
    return populations, positions
