// SUNDIALS integrators in one-step mode: explicit Runge-Kutta (ERKStep), implicit one-step
// methods (ARKStep with a DIRK table, dense Newton) and variable-order BDF (CVODE, dense Newton).
#include "integrator.h"

#include <arkode/arkode_arkstep.h>
#include <arkode/arkode_erkstep.h>
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace travon::engine {
namespace {

// Classical fourth-order Runge-Kutta: the fixed-step method.
ARKodeButcherTable classicalRungeKutta4() {
  double c[4] = {0.0, 0.5, 0.5, 1.0};
  double a[16] = {0.0, 0.0, 0.0, 0.0,  //
                  0.5, 0.0, 0.0, 0.0,  //
                  0.0, 0.5, 0.0, 0.0,  //
                  0.0, 0.0, 1.0, 0.0};
  double b[4] = {1.0 / 6.0, 1.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0};
  return ARKodeButcherTable_Create(4, 4, 0, c, a, b, nullptr);
}

// What the SUNDIALS packages share here: the context, the working vectors, the right-hand side,
// the error weights and the last error text. The packages' user data is this object.
class SundialsIntegrator : public Integrator {
 public:
  SundialsIntegrator(const IntegratorSetup& s, RightHandSide& rhs)
      : n_(s.size), relTol_(s.relTol), absTol_(s.absTol, s.absTol + s.size), rhs_(rhs) {
    if (SUNContext_Create(nullptr, &ctx_) != 0) throw IntegratorFailure("SUNContext_Create failed");
    y_ = N_VNew_Serial(n_, ctx_);
    out_ = N_VNew_Serial(n_, ctx_);
    std::copy(s.y0, s.y0 + n_, N_VGetArrayPointer(y_));
  }
  ~SundialsIntegrator() override {
    N_VDestroy(out_);
    N_VDestroy(y_);
    SUNContext_Free(&ctx_);
  }

  // The weights read the tolerances at every step; nothing to hand over.
  void setAbsTol(const double* absTol) override { std::copy(absTol, absTol + n_, absTol_.begin()); }

 protected:
  static int rhsThunk(double t, N_Vector y, N_Vector dy, void* self) {
    return static_cast<SundialsIntegrator*>(self)->rhs_.evaluate(t, N_VGetArrayPointer(y),
                                                                 N_VGetArrayPointer(dy));
  }
  // Error weights per component: 1 / (relTol |y_i| + absTol_i).
  static int weightsThunk(N_Vector y, N_Vector w, void* self) {
    const auto* me = static_cast<SundialsIntegrator*>(self);
    const double* yv = N_VGetArrayPointer(y);
    double* wv = N_VGetArrayPointer(w);
    for (int i = 0; i < me->n_; ++i) {
      const double scale = me->relTol_ * std::fabs(yv[i]) + me->absTol_[i];
      if (!(scale > 0.0) || !std::isfinite(scale)) return -1;
      wv[i] = 1.0 / scale;
    }
    return 0;
  }

  static void errorHandler(int, const char*, const char* function, char* msg, void* self) {
    auto* me = static_cast<SundialsIntegrator*>(self);
    me->lastError_ = std::string(function) + ": " + msg;
  }
  void check(int flag, const char* what) {
    if (flag < 0) fail(flag, what);
  }
  [[noreturn]] void fail(int flag, const char* what) {
    std::string text = flagName(flag) + " while " + what;
    if (!lastError_.empty()) text += " (" + lastError_ + ")";
    lastError_.clear();
    throw IntegratorFailure(text);
  }
  virtual int applyTolerances() = 0;
  virtual std::string flagName(int flag) const = 0;
  // The packages hand out their flag names in memory the caller frees.
  static std::string takeName(char* name) {
    std::string text = name != nullptr ? name : "unknown flag";
    std::free(name);
    return text;
  }

  int n_;
  double relTol_;
  std::vector<double> absTol_;
  RightHandSide& rhs_;
  SUNContext ctx_ = nullptr;
  N_Vector y_ = nullptr, out_ = nullptr;
  std::string lastError_;
};

class ErkIntegrator final : public SundialsIntegrator {
 public:
  ErkIntegrator(const IntegratorSetup& s, RightHandSide& rhs) : SundialsIntegrator(s, rhs) {
    mem_ = ERKStepCreate(rhsThunk, s.t0, y_, ctx_);
    if (mem_ == nullptr) throw IntegratorFailure("ERKStepCreate failed");
    check(ERKStepSetErrHandlerFn(mem_, errorHandler, this), "setting up");
    check(ERKStepSetUserData(mem_, this), "setting up");
    switch (s.method) {
      case Method::BogackiShampine:
        check(ERKStepSetTableNum(mem_, ARKODE_BOGACKI_SHAMPINE_4_2_3), "choosing the table");
        break;
      case Method::Fixed: {
        ARKodeButcherTable table = classicalRungeKutta4();
        const int flag = ERKStepSetTable(mem_, table);
        ARKodeButcherTable_Free(table);
        check(flag, "choosing the table");
        check(ERKStepSetFixedStep(mem_, s.fixedStep), "setting the fixed step");
        break;
      }
      default:
        check(ERKStepSetTableNum(mem_, ARKODE_DORMAND_PRINCE_7_4_5), "choosing the table");
        // Cubic Hermite dense output needs no evaluation beyond the step's own.
        check(ERKStepSetInterpolantDegree(mem_, 3), "setting the dense output");
        break;
    }
    check(applyTolerances(), "setting the tolerances");
    if (s.method != Method::Fixed) check(ERKStepSetMaxStep(mem_, s.maxStep), "setting the step");
    check(ERKStepSetMaxHnilWarns(mem_, -1), "setting up");
  }
  ~ErkIntegrator() override { ERKStepFree(&mem_); }

  void reset(double t, const double* y) override {
    std::copy(y, y + n_, N_VGetArrayPointer(y_));
    check(ERKStepReset(mem_, t, y_), "resetting");
  }
  double step(double tStop, double* y) override {
    check(ERKStepSetStopTime(mem_, tStop), "setting the stop time");
    double t = 0.0;
    const int flag = ERKStepEvolve(mem_, tStop, out_, &t, ARK_ONE_STEP);
    if (flag < 0) fail(flag, "stepping");
    const double* o = N_VGetArrayPointer(out_);
    std::copy(o, o + n_, y);
    return t;
  }
  void interpolate(double t, double* y) override {
    check(ERKStepGetDky(mem_, t, 0, out_), "interpolating");
    const double* o = N_VGetArrayPointer(out_);
    std::copy(o, o + n_, y);
  }
  double currentStep() override {
    double h = 0.0;
    check(ERKStepGetCurrentStep(mem_, &h), "reading the step");
    return h;
  }
  void retryWith(double step) override {
    check(ERKStepSetInitStep(mem_, step), "setting the step");
  }

 private:
  int applyTolerances() override { return ERKStepWFtolerances(mem_, weightsThunk); }
  std::string flagName(int flag) const override { return takeName(ERKStepGetReturnFlagName(flag)); }
  void* mem_ = nullptr;
};

// Shared by the implicit methods: the dense Jacobian and its direct solver.
class DenseNewton {
 public:
  DenseNewton(int n, N_Vector y, SUNContext ctx)
      : matrix(SUNDenseMatrix(n, n, ctx)), solver(SUNLinSol_Dense(y, matrix, ctx)) {}
  ~DenseNewton() {
    SUNLinSolFree(solver);
    SUNMatDestroy(matrix);
  }
  DenseNewton(const DenseNewton&) = delete;
  DenseNewton& operator=(const DenseNewton&) = delete;
  SUNMatrix matrix;
  SUNLinearSolver solver;
};

class ArkImplicitIntegrator final : public SundialsIntegrator {
 public:
  ArkImplicitIntegrator(const IntegratorSetup& s, RightHandSide& rhs)
      : SundialsIntegrator(s, rhs), newton_(n_, y_, ctx_) {
    mem_ = ARKStepCreate(nullptr, rhsThunk, s.t0, y_, ctx_);
    if (mem_ == nullptr) throw IntegratorFailure("ARKStepCreate failed");
    check(ARKStepSetErrHandlerFn(mem_, errorHandler, this), "setting up");
    check(ARKStepSetUserData(mem_, this), "setting up");
    const ARKODE_DIRKTableID table =
        s.method == Method::TrBdf2 ? ARKODE_TRBDF2_3_3_2 : ARKODE_ESDIRK436L2SA_6_3_4;
    check(ARKStepSetTableNum(mem_, table, ARKODE_ERK_NONE), "choosing the table");
    check(ARKStepSetLinearSolver(mem_, newton_.solver, newton_.matrix), "attaching the solver");
    check(applyTolerances(), "setting the tolerances");
    check(ARKStepSetMaxStep(mem_, s.maxStep), "setting the step");
    check(ARKStepSetMaxHnilWarns(mem_, -1), "setting up");
  }
  ~ArkImplicitIntegrator() override { ARKStepFree(&mem_); }

  void reset(double t, const double* y) override {
    std::copy(y, y + n_, N_VGetArrayPointer(y_));
    check(ARKStepReset(mem_, t, y_), "resetting");
  }
  double step(double tStop, double* y) override {
    check(ARKStepSetStopTime(mem_, tStop), "setting the stop time");
    double t = 0.0;
    const int flag = ARKStepEvolve(mem_, tStop, out_, &t, ARK_ONE_STEP);
    if (flag < 0) fail(flag, "stepping");
    const double* o = N_VGetArrayPointer(out_);
    std::copy(o, o + n_, y);
    return t;
  }
  void interpolate(double t, double* y) override {
    check(ARKStepGetDky(mem_, t, 0, out_), "interpolating");
    const double* o = N_VGetArrayPointer(out_);
    std::copy(o, o + n_, y);
  }
  double currentStep() override {
    double h = 0.0;
    check(ARKStepGetCurrentStep(mem_, &h), "reading the step");
    return h;
  }
  void retryWith(double step) override {
    check(ARKStepSetInitStep(mem_, step), "setting the step");
  }

 private:
  int applyTolerances() override { return ARKStepWFtolerances(mem_, weightsThunk); }
  std::string flagName(int flag) const override { return takeName(ARKStepGetReturnFlagName(flag)); }
  DenseNewton newton_;
  void* mem_ = nullptr;
};

class CvodeIntegrator final : public SundialsIntegrator {
 public:
  CvodeIntegrator(const IntegratorSetup& s, RightHandSide& rhs)
      : SundialsIntegrator(s, rhs), newton_(n_, y_, ctx_) {
    mem_ = CVodeCreate(CV_BDF, ctx_);
    if (mem_ == nullptr) throw IntegratorFailure("CVodeCreate failed");
    check(CVodeSetErrHandlerFn(mem_, errorHandler, this), "setting up");
    check(CVodeInit(mem_, rhsThunk, s.t0, y_), "setting up");
    check(CVodeSetUserData(mem_, this), "setting up");
    check(CVodeSetLinearSolver(mem_, newton_.solver, newton_.matrix), "attaching the solver");
    check(applyTolerances(), "setting the tolerances");
    check(CVodeSetMaxStep(mem_, s.maxStep), "setting the step");
    check(CVodeSetMaxHnilWarns(mem_, -1), "setting up");
  }
  ~CvodeIntegrator() override { CVodeFree(&mem_); }

  // A multistep method restarts at order 1; it starts again with the step size it had reached
  // (its own estimate of a first step can be many orders of magnitude smaller).
  void reset(double t, const double* y) override {
    double h = retryStep_;
    if (h == 0.0) check(CVodeGetCurrentStep(mem_, &h), "reading the step");
    check(CVodeSetInitStep(mem_, h), "setting the step");
    std::copy(y, y + n_, N_VGetArrayPointer(y_));
    check(CVodeReInit(mem_, t, y_), "resetting");
  }
  double step(double tStop, double* y) override {
    check(CVodeSetStopTime(mem_, tStop), "setting the stop time");
    double t = 0.0;
    const int flag = CVode(mem_, tStop, out_, &t, CV_ONE_STEP);
    if (flag < 0) fail(flag, "stepping");
    const double* o = N_VGetArrayPointer(out_);
    std::copy(o, o + n_, y);
    return t;
  }
  void interpolate(double t, double* y) override {
    check(CVodeGetDky(mem_, t, 0, out_), "interpolating");
    const double* o = N_VGetArrayPointer(out_);
    std::copy(o, o + n_, y);
  }
  double currentStep() override {
    double h = 0.0;
    check(CVodeGetCurrentStep(mem_, &h), "reading the step");
    return h;
  }
  void retryWith(double step) override { retryStep_ = step; }

 private:
  int applyTolerances() override { return CVodeWFtolerances(mem_, weightsThunk); }
  std::string flagName(int flag) const override { return takeName(CVodeGetReturnFlagName(flag)); }
  DenseNewton newton_;
  void* mem_ = nullptr;
  double retryStep_ = 0.0;  // first step after the next reset; 0: the step size reached
};

// A block without continuous states: time only advances, by at most the largest step.
class TimeOnlyIntegrator final : public Integrator {
 public:
  explicit TimeOnlyIntegrator(const IntegratorSetup& s)
      : t_(s.t0), maxStep_(s.method == Method::Fixed ? s.fixedStep : s.maxStep) {}
  void reset(double t, const double*) override { t_ = t; }
  void setAbsTol(const double*) override {}
  double step(double tStop, double*) override {
    t_ = tStop - t_ > maxStep_ ? t_ + maxStep_ : tStop;
    return t_;
  }
  void interpolate(double, double*) override {}
  double currentStep() override { return maxStep_; }
  void retryWith(double) override {}

 private:
  double t_;
  double maxStep_;
};

}  // namespace

std::unique_ptr<Integrator> makeIntegrator(const IntegratorSetup& setup, RightHandSide& rhs) {
  if (setup.size == 0) return std::make_unique<TimeOnlyIntegrator>(setup);
  switch (setup.method) {
    case Method::TrBdf2:
    case Method::Esdirk: return std::make_unique<ArkImplicitIntegrator>(setup, rhs);
    case Method::Bdf: return std::make_unique<CvodeIntegrator>(setup, rhs);
    default: return std::make_unique<ErkIntegrator>(setup, rhs);
  }
}

}  // namespace travon::engine
