// SUNDIALS integrators in one-step mode: explicit Runge-Kutta (ERKStep), implicit one-step
// methods (ARKStep with a DIRK table, dense Newton) and variable-order BDF (CVODE, dense Newton).
#include "integrator.h"
#include "difference_jacobian.h"
#include "sundials_adapter.h"
#include "vector_ops.h"

#include <arkode/arkode_arkstep.h>
#include <arkode/arkode_ls.h>
#include <arkode/arkode_erkstep.h>
#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <Eigen/LU>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdlib>
#include <limits>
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
    ctx_ = sundials::newContext();
    if (ctx_ == nullptr) throw IntegratorFailure("SUNContext_Create failed");
    y_ = N_VNew_Serial(n_, ctx_);
    useShortVectorOps(y_);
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
  // The error weights (difference_jacobian.h); -1 where a scale is not positive and finite.
  static int weightsThunk(N_Vector y, N_Vector w, void* self) {
    const auto* me = static_cast<SundialsIntegrator*>(self);
    return errorWeights(me->n_, me->relTol_, me->absTol_.data(), N_VGetArrayPointer(y),
                        N_VGetArrayPointer(w))
               ? 0
               : -1;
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
  // The integrator's output vector into y.
  void copyOut(double* y) const {
    const double* o = N_VGetArrayPointer(out_);
    std::copy(o, o + n_, y);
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
    check(sundials::keepErrorText(sundials::Package::Erk, mem_, &lastError_), "setting up");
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

  void reset(double t, const double* y, const double*) override {
    std::copy(y, y + n_, N_VGetArrayPointer(y_));
    check(ERKStepReset(mem_, t, y_), "resetting");
  }
  double step(double tStop, double* y) override {
    check(ERKStepSetStopTime(mem_, tStop), "setting the stop time");
    double t = 0.0;
    const int flag = ERKStepEvolve(mem_, tStop, out_, &t, ARK_ONE_STEP);
    if (flag < 0) fail(flag, "stepping");
    copyOut(y);
    return t;
  }
  void interpolate(double t, double* y) override {
    check(ERKStepGetDky(mem_, t, 0, out_), "interpolating");
    copyOut(y);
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

// Shared by the implicit methods: the dense Newton matrix and its direct solver, Eigen's LU
// factorization with partial pivoting into storage sized once (the package's own dense solver
// costs several times as much per solve at this size).
class DenseNewton {
 public:
  DenseNewton(int n, SUNContext ctx)
      : matrix(SUNDenseMatrix(n, n, ctx)), solver(SUNLinSolNewEmpty(ctx)), n_(n), lu_(n) {
    useShortMatrixOps(matrix);
    solver->content = this;
    solver->ops->gettype = [](SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; };
    solver->ops->getid = [](SUNLinearSolver) { return SUNLINEARSOLVER_CUSTOM; };
    solver->ops->setup = [](SUNLinearSolver S, SUNMatrix A) { return self(S).factor(A); };
    solver->ops->solve = [](SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, double) {
      return self(S).solve(A, x, b);
    };
    solver->ops->lastflag = [](SUNLinearSolver S) -> sunindextype { return self(S).lastFlag_; };
    solver->ops->free = [](SUNLinearSolver S) {
      S->content = nullptr;
      SUNLinSolFreeEmpty(S);
      return 0;
    };
  }
  ~DenseNewton() {
    SUNLinSolFree(solver);
    SUNMatDestroy(matrix);
  }
  DenseNewton(const DenseNewton&) = delete;
  DenseNewton& operator=(const DenseNewton&) = delete;
  SUNMatrix matrix;
  SUNLinearSolver solver;

 private:
  static DenseNewton& self(SUNLinearSolver S) { return *static_cast<DenseNewton*>(S->content); }

  // The matrix operations of every Newton setup (a copy of the kept Jacobian, A = I - gamma J) as
  // plain loops over the stored elements, like the vector operations; the package's copy of the
  // Jacobian is a clone and takes them over.
  static void useShortMatrixOps(SUNMatrix A) {
    A->ops->clone = [](SUNMatrix M) {
      SUNMatrix C = SUNDenseMatrix(SUNDenseMatrix_Rows(M), SUNDenseMatrix_Columns(M), M->sunctx);
      if (C != nullptr) useShortMatrixOps(C);
      return C;
    };
    A->ops->zero = [](SUNMatrix M) {
      std::fill_n(SUNDenseMatrix_Data(M), SUNDenseMatrix_LData(M), 0.0);
      return 0;
    };
    A->ops->copy = [](SUNMatrix from, SUNMatrix to) {
      if (SUNDenseMatrix_Rows(from) != SUNDenseMatrix_Rows(to) ||
          SUNDenseMatrix_Columns(from) != SUNDenseMatrix_Columns(to))
        return SUNMAT_ILL_INPUT;
      std::copy_n(SUNDenseMatrix_Data(from), SUNDenseMatrix_LData(from), SUNDenseMatrix_Data(to));
      return 0;
    };
    // M = c M + I
    A->ops->scaleaddi = [](double c, SUNMatrix M) {
      const sunindextype rows = SUNDenseMatrix_Rows(M);
      const sunindextype columns = SUNDenseMatrix_Columns(M);
      double* m = SUNDenseMatrix_Data(M);
      for (sunindextype j = 0; j < columns; ++j, m += rows) {
        for (sunindextype i = 0; i < rows; ++i) m[i] *= c;
        if (j < rows) m[j] += 1.0;
      }
      return 0;
    };
  }

  // LU factorization with partial pivoting (Eigen) of the column-major matrix the package built; a
  // zero pivot in column k is reported as k + 1, which the package treats as recoverable. The
  // setup after a reset usually builds the matrix factored last (the kept Jacobian, a step size
  // that differs in the last digits at most): its factors are kept when every element agrees to
  // a millionth. The package itself keeps a Newton matrix over far larger changes of the step.
  int factor(SUNMatrix A) {
    const double* a = SUNDenseMatrix_Data(A);
    const std::size_t size = static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_);
    if (factored_.size() == size && closeToFactored(a)) return sundials::kSolverSucceeded;
    factored_.assign(a, a + size);
    lu_.compute(Eigen::Map<const Eigen::MatrixXd>(a, n_, n_));
    const auto& factors = lu_.matrixLU();
    for (int k = 0; k < n_; ++k) {
      if (factors(k, k) == 0.0) {
        lastFlag_ = k + 1;
        factored_.clear();
        return sundials::kFactorizationFailed;
      }
    }
    lastFlag_ = 0;
    return sundials::kSolverSucceeded;
  }

  bool closeToFactored(const double* a) const {
    constexpr double kAgreement = 1e-6;
    for (std::size_t i = 0; i < factored_.size(); ++i)
      if (!(std::fabs(a[i] - factored_[i]) <= kAgreement * std::fabs(factored_[i]))) return false;
    return true;
  }

  int solve(SUNMatrix, N_Vector x, N_Vector b) {
    Eigen::Map<Eigen::VectorXd> xv(N_VGetArrayPointer(x), n_);
    xv = lu_.solve(Eigen::Map<const Eigen::VectorXd>(N_VGetArrayPointer(b), n_));
    lastFlag_ = 0;
    return sundials::kSolverSucceeded;
  }

  int n_;
  Eigen::PartialPivLU<Eigen::MatrixXd> lu_;
  std::vector<double> factored_;  // the matrix lu_ holds the factors of
  sunindextype lastFlag_ = 0;
};

// The implicit methods ask for a new Jacobian on the first step after every reset, and the loop
// resets at every discrete hit. The system itself does not change there, so the Jacobian of the
// right-hand side is kept over a reset: the first request after a reset takes the kept one while
// it is young enough; every other request (a Newton iteration that does not converge with it, an
// old one, a changed step size the package does not trust it for) gets a new difference quotient.
class ImplicitIntegrator : public SundialsIntegrator {
 public:
  ImplicitIntegrator(const IntegratorSetup& s, RightHandSide& rhs)
      : SundialsIntegrator(s, rhs),
        newton_(n_, ctx_),
        kept_(static_cast<std::size_t>(n_) * n_),
        weights_(n_),
        differences_(n_) {}

 protected:
  static int jacobianThunk(double t, N_Vector y, N_Vector fy, SUNMatrix J, void* self, N_Vector,
                           N_Vector, N_Vector) {
    return static_cast<ImplicitIntegrator*>(self)->jacobian(t, y, fy, J);
  }
  // Called by reset(): the next request may take the kept Jacobian.
  void offerKeptJacobian() { offerKept_ = true; }
  // Called after every step: a request within a later step is no longer the one after a reset.
  void stepTaken() {
    ++steps_;
    offerKept_ = false;
  }
  // The step size the package is working with (it scales the smallest difference increment).
  virtual double workingStep() = 0;
  DenseNewton newton_;

 private:
  int jacobian(double t, N_Vector y, N_Vector fy, SUNMatrix J) {
    if (offerKept_ && keptValid_ && steps_ - keptAt_ < kKeptJacobianSteps) {
      offerKept_ = false;
      std::copy(kept_.begin(), kept_.end(), SUNDenseMatrix_Data(J));
      return 0;
    }
    offerKept_ = false;
    keptValid_ = false;
    const int flag = differenceQuotient(t, y, fy, J);
    if (flag != 0) return flag;
    const double* data = SUNDenseMatrix_Data(J);
    std::copy(data, data + kept_.size(), kept_.begin());
    keptValid_ = true;
    keptAt_ = steps_;
    return 0;
  }

  // Forward differences column by column (difference_jacobian.h), into the column-major matrix;
  // a failed evaluation ends it with its flag, for the package to act on.
  int differenceQuotient(double t, N_Vector y, N_Vector fy, SUNMatrix J) {
    double* yv = N_VGetArrayPointer(y);
    const double* fv = N_VGetArrayPointer(fy);
    errorWeights(n_, relTol_, absTol_.data(), yv, weights_.data());
    differences_.setIncrements(yv, fv, weights_.data(), workingStep());
    double* matrix = SUNDenseMatrix_Data(J);
    return differences_.columns(
        yv, nullptr, n_, [&](const double* at, double* dy) { return rhs_.evaluate(t, at, dy); },
        [&](int j, const double* fd) {
          double* column = matrix + static_cast<std::ptrdiff_t>(j) * n_;
          const double inc = differences_.increment(j);
          for (int i = 0; i < n_; ++i) column[i] = (fd[i] - fv[i]) / inc;
        },
        [](int, int) { return true; });
  }

  // A kept Jacobian older than this many steps is computed again (the packages' own default age).
  static constexpr long kKeptJacobianSteps = 50;
  std::vector<double> kept_;  // column-major, as the dense matrix stores it
  std::vector<double> weights_;
  ForwardDifference differences_;
  bool keptValid_ = false;
  bool offerKept_ = false;
  long steps_ = 0;
  long keptAt_ = 0;
};

class ArkImplicitIntegrator final : public ImplicitIntegrator {
 public:
  ArkImplicitIntegrator(const IntegratorSetup& s, RightHandSide& rhs)
      : ImplicitIntegrator(s, rhs) {
    mem_ = ARKStepCreate(nullptr, rhsThunk, s.t0, y_, ctx_);
    if (mem_ == nullptr) throw IntegratorFailure("ARKStepCreate failed");
    check(sundials::keepErrorText(sundials::Package::Ark, mem_, &lastError_), "setting up");
    check(ARKStepSetUserData(mem_, this), "setting up");
    // esdirk: the four-stage, third-order, L-stable ESDIRK of Kennedy and Carpenter's ARK3(2)4L[2]SA
    // (embedded second order). At the 2 ms between unit hits it meets the accuracy of the six-stage
    // fourth-order table with a third fewer stages.
    const ARKODE_DIRKTableID table =
        s.method == Method::TrBdf2 ? ARKODE_TRBDF2_3_3_2 : ARKODE_ARK324L2SA_DIRK_4_2_3;
    check(ARKStepSetTableNum(mem_, table, ARKODE_ERK_NONE), "choosing the table");
    // The stage derivatives are taken from the converged Newton iterates instead of one more
    // right-hand side per stage.
    check(ARKStepSetDeduceImplicitRhs(mem_, SUNTRUE), "setting up");
    check(ARKStepSetLinearSolver(mem_, newton_.solver, newton_.matrix), "attaching the solver");
    check(ARKStepSetJacFn(mem_, jacobianThunk), "attaching the Jacobian");
    check(applyTolerances(), "setting the tolerances");
    check(ARKStepSetMaxStep(mem_, s.maxStep), "setting the step");
    check(ARKStepSetMaxHnilWarns(mem_, -1), "setting up");
  }
  ~ArkImplicitIntegrator() override { ARKStepFree(&mem_); }

  void reset(double t, const double* y, const double*) override {
    std::copy(y, y + n_, N_VGetArrayPointer(y_));
    check(ARKStepReset(mem_, t, y_), "resetting");
    offerKeptJacobian();
  }
  double step(double tStop, double* y) override {
    check(ARKStepSetStopTime(mem_, tStop), "setting the stop time");
    double t = 0.0;
    const int flag = ARKStepEvolve(mem_, tStop, out_, &t, ARK_ONE_STEP);
    stepTaken();
    if (flag < 0) fail(flag, "stepping");
    copyOut(y);
    return t;
  }
  void interpolate(double t, double* y) override {
    check(ARKStepGetDky(mem_, t, 0, out_), "interpolating");
    copyOut(y);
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
  double workingStep() override {
    double h = 0.0;
    ARKStepGetCurrentStep(mem_, &h);
    return h;
  }
  void* mem_ = nullptr;
};

class CvodeIntegrator final : public ImplicitIntegrator {
 public:
  CvodeIntegrator(const IntegratorSetup& s, RightHandSide& rhs) : ImplicitIntegrator(s, rhs) {
    mem_ = CVodeCreate(CV_BDF, ctx_);
    if (mem_ == nullptr) throw IntegratorFailure("CVodeCreate failed");
    check(sundials::keepErrorText(sundials::Package::Cvode, mem_, &lastError_), "setting up");
    check(CVodeInit(mem_, rhsThunk, s.t0, y_), "setting up");
    check(CVodeSetUserData(mem_, this), "setting up");
    check(CVodeSetLinearSolver(mem_, newton_.solver, newton_.matrix), "attaching the solver");
    check(CVodeSetJacFn(mem_, jacobianThunk), "attaching the Jacobian");
    check(applyTolerances(), "setting the tolerances");
    check(CVodeSetMaxStep(mem_, s.maxStep), "setting the step");
    check(CVodeSetMaxHnilWarns(mem_, -1), "setting up");
  }
  ~CvodeIntegrator() override { CVodeFree(&mem_); }

  // A multistep method restarts at order 1; it starts again with the step size it had reached
  // (its own estimate of a first step can be many orders of magnitude smaller).
  void reset(double t, const double* y, const double*) override {
    double h = retryStep_;
    if (h == 0.0) check(CVodeGetCurrentStep(mem_, &h), "reading the step");
    check(CVodeSetInitStep(mem_, h), "setting the step");
    std::copy(y, y + n_, N_VGetArrayPointer(y_));
    check(CVodeReInit(mem_, t, y_), "resetting");
    offerKeptJacobian();
  }
  double step(double tStop, double* y) override {
    check(CVodeSetStopTime(mem_, tStop), "setting the stop time");
    double t = 0.0;
    const int flag = CVode(mem_, tStop, out_, &t, CV_ONE_STEP);
    stepTaken();
    if (flag < 0) fail(flag, "stepping");
    copyOut(y);
    return t;
  }
  void interpolate(double t, double* y) override {
    check(CVodeGetDky(mem_, t, 0, out_), "interpolating");
    copyOut(y);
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
  double workingStep() override {
    double h = 0.0;
    CVodeGetCurrentStep(mem_, &h);
    return h;
  }
  void* mem_ = nullptr;
  double retryStep_ = 0.0;  // first step after the next reset; 0: the step size reached
};

// A block without continuous states: time only advances, by at most the largest step.
class TimeOnlyIntegrator final : public Integrator {
 public:
  explicit TimeOnlyIntegrator(const IntegratorSetup& s)
      : t_(s.t0), maxStep_(s.method == Method::Fixed ? s.fixedStep : s.maxStep) {}
  void reset(double t, const double*, const double*) override { t_ = t; }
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
    case Method::Rosenbrock: return makeRosenbrockIntegrator(setup, rhs);
    default: return std::make_unique<ErkIntegrator>(setup, rhs);
  }
}

}  // namespace travon::engine
