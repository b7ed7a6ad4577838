#include "engine/simplex.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

namespace DMath {

namespace {

int g_mathErr = MathOk;

// The first step of a parameter at 0 (or near it), relative to the largest.
constexpr double kLeastStep = 1e-5;

// What GSL calls: the varied entries in a gsl_vector, the whole vector for
// the caller's function.
struct TCall {
    const TFuncNVar* func;
    std::vector<double>* work;
    int lb;
    // What the function raised: an exception must not unwind through GSL's
    // C frames, so it waits here and is raised again once GSL has returned.
    std::exception_ptr raised;
};

double Evaluate(const gsl_vector* v, void* params)
{
    auto* call = static_cast<TCall*>(params);
    if (call->raised)
        return std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < v->size; ++i)
        (*call->work)[static_cast<size_t>(call->lb) + i] = gsl_vector_get(v, i);
    try {
        return (*call->func)(*call->work);
    } catch (...) {
        // Not finite: GSL gives up at once and returns.
        call->raised = std::current_exception();
        return std::numeric_limits<double>::quiet_NaN();
    }
}

struct TMinimizerDeleter {
    void operator()(gsl_multimin_fminimizer* s) const { gsl_multimin_fminimizer_free(s); }
};
struct TVectorDeleter {
    void operator()(gsl_vector* v) const { gsl_vector_free(v); }
};

// GSL's default handler aborts the process; inside Simplex every error comes
// back as a status instead.
class TGslErrorsAsStatus {
public:
    TGslErrorsAsStatus() : previous_(gsl_set_error_handler_off()) {}
    ~TGslErrorsAsStatus() { gsl_set_error_handler(previous_); }
    TGslErrorsAsStatus(const TGslErrorsAsStatus&) = delete;
    TGslErrorsAsStatus& operator=(const TGslErrorsAsStatus&) = delete;

private:
    gsl_error_handler_t* previous_;
};

double LargestMagnitude(const gsl_vector* v)
{
    double m = 0;
    for (size_t i = 0; i < v->size; ++i)
        m = std::max(m, std::fabs(gsl_vector_get(v, i)));
    return m;
}

} // namespace

int StallIterations(int n) { return std::max(20, 5 * (n + 1)); }

void DimVector(std::vector<double>& X, int Ub) { X.assign(Ub < 0 ? 0 : static_cast<size_t>(Ub) + 1, 0.0); }

int MathErr() { return g_mathErr; }

void Simplex(const TFuncNVar& Func, std::vector<double>& X, int Lb, int Ub, int MaxIter, double Tol, double& F_min)
{
    if (Lb < 0 || Ub < Lb || static_cast<size_t>(Ub) >= X.size() || MaxIter < 1 || !Func) {
        g_mathErr = OptBadArgs;
        return;
    }
    TGslErrorsAsStatus errorsAsStatus;
    const size_t n = static_cast<size_t>(Ub - Lb) + 1;
    std::vector<double> work = X;
    TCall call{&Func, &work, Lb, nullptr};
    gsl_multimin_function f{&Evaluate, n, &call};

    std::unique_ptr<gsl_vector, TVectorDeleter> start(gsl_vector_alloc(n));
    std::unique_ptr<gsl_vector, TVectorDeleter> step(gsl_vector_alloc(n));
    std::unique_ptr<gsl_multimin_fminimizer, TMinimizerDeleter> s(
        gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, n));
    if (!start || !step || !s)
        throw std::bad_alloc();
    for (size_t i = 0; i < n; ++i)
        gsl_vector_set(start.get(), i, X[static_cast<size_t>(Lb) + i]);
    // Each parameter steps by a tenth of itself. A step as large as the
    // largest parameter would take a small one that a penalty keeps above 0
    // across 0 at the first reflection: the simplex would then only shrink
    // around it, and a restart at such a point would never move it.
    const double largest = LargestMagnitude(start.get());
    for (size_t i = 0; i < n; ++i) {
        const double own = std::fabs(gsl_vector_get(start.get(), i));
        gsl_vector_set(step.get(), i, largest > 0 ? std::max(0.1 * own, kLeastStep * largest) : 0.1);
    }

    auto keepBest = [&] {
        const gsl_vector* best = gsl_multimin_fminimizer_x(s.get());
        for (size_t i = 0; i < n; ++i)
            X[static_cast<size_t>(Lb) + i] = gsl_vector_get(best, i);
        F_min = gsl_multimin_fminimizer_minimum(s.get());
    };

    // X and F_min stay as they came when the function raises.
    auto raiseWhatTheFunctionRaised = [&] {
        if (call.raised) {
            g_mathErr = OptBadFunc;
            std::rethrow_exception(call.raised);
        }
    };
    const int setStatus = gsl_multimin_fminimizer_set(s.get(), &f, start.get(), step.get());
    raiseWhatTheFunctionRaised();
    if (setStatus != GSL_SUCCESS) {
        // The start itself gave no finite value: nothing better is known.
        F_min = Func(X);
        g_mathErr = OptBadFunc;
        return;
    }
    // The best values of the last StallWindow iterations (a ring).
    const size_t stallWindow = StallIterations(static_cast<int>(n));
    std::vector<double> recentBest(stallWindow, std::numeric_limits<double>::infinity());
    g_mathErr = OptNonConv;
    for (int iter = 0; iter < MaxIter; ++iter) {
        const int status = gsl_multimin_fminimizer_iterate(s.get());
        raiseWhatTheFunctionRaised();
        if (status != GSL_SUCCESS) {
            g_mathErr = OptBadFunc;
            break;
        }
        const double best = gsl_multimin_fminimizer_minimum(s.get());
        const double scale = std::max(1.0, LargestMagnitude(gsl_multimin_fminimizer_x(s.get())));
        double& stallBase = recentBest[static_cast<size_t>(iter) % stallWindow];
        const bool shrunk = gsl_multimin_fminimizer_size(s.get()) <= Tol * scale;
        const bool stalled = stallBase - best <= Tol * std::max(1.0, std::fabs(best));
        stallBase = best;
        if (shrunk || stalled) {
            g_mathErr = MathOk;
            break;
        }
    }
    keepBest();
}

} // namespace DMath
