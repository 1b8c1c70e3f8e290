// The integrators behind the engine: one interface over ERKStep, ARKStep and CVODE and our own
// Rosenbrock-W method, used in one-step mode so that every accepted step is a major step of the
// loop.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "travon/engine.h"

namespace travon::engine {

// A number in a message of the engine, as %g writes it, to nine digits: "0.3", "5.55111512e-17",
// "nan".
inline std::string formatTime(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// What a right-hand side returns, as the SUNDIALS packages read it: 0 for rates it computed, a
// positive value for rates at this point that are not finite (recoverable: the integrator may try
// again with a smaller step), a negative value to stop the integration (the caller keeps the
// reason).
inline constexpr int kRatesComputed = 0;
inline constexpr int kRatesNotFinite = 1;
inline constexpr int kRatesFailed = -1;

// The right-hand side dy/dt = f(t, y) the integrator calls; it returns one of the values above.
class RightHandSide {
 public:
  virtual ~RightHandSide() = default;
  virtual int evaluate(double t, const double* y, double* dy) = 0;
  // The same at the end of a step the integrator is about to accept: the loop looks for zero
  // crossings at that very point next, and may take their signals from the same evaluation.
  virtual int evaluateAtStepEnd(double t, const double* y, double* dy) { return evaluate(t, y, dy); }
};

// A failed integrator call: the flag name and the integrator's own message.
class IntegratorFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Integrator {
 public:
  virtual ~Integrator() = default;
  // Starts again at t from y, forgetting the past (one-step methods keep their step size). rates:
  // f(t, y) when the caller has just computed it, else null; a method that starts from f(t, y)
  // takes it instead of evaluating again.
  virtual void reset(double t, const double* y, const double* rates) = 0;
  // Per-state absolute tolerances (relTol is fixed at creation).
  virtual void setAbsTol(const double* absTol) = 0;
  // One step towards at most tStop: returns the time reached (exactly tStop when it is reached) and
  // writes the state there. Throws IntegratorFailure.
  virtual double step(double tStop, double* y) = 0;
  // The state at t within the last step (dense output).
  virtual void interpolate(double t, double* y) = 0;
  // The step size the integrator is about to try (after a failure: the one that failed).
  virtual double currentStep() = 0;
  // The first step after the next reset (0: as the integrator chooses, by default the step size
  // it had reached).
  virtual void retryWith(double step) = 0;
};

struct IntegratorSetup {
  Method method;
  int size;          // number of states; 0: time only advances
  double relTol;
  double maxStep;
  double fixedStep;  // the fixed method only
  double t0;
  const double* y0;
  const double* dy0;  // f(t0, y0), or null
  const double* absTol;
};

std::unique_ptr<Integrator> makeIntegrator(const IntegratorSetup& setup, RightHandSide& rhs);
std::unique_ptr<Integrator> makeRosenbrockIntegrator(const IntegratorSetup& setup,
                                                     RightHandSide& rhs);

}  // namespace travon::engine
