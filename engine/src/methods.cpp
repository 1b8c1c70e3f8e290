// Names of the integration methods.
#include <stdexcept>
#include <string>

#include "travon/engine.h"
#include "travon/user_text.h"

namespace travon::engine {

// parseMethod compares input with these strings, so changing one also changes the spelling it
// accepts.
std::string_view methodName(Method method) {
  switch (method) {
    case Method::DormandPrince: return "dormand-prince";
    case Method::BogackiShampine: return "bogacki-shampine";
    case Method::TrBdf2: return "trbdf2";
    case Method::Esdirk: return "esdirk";
    case Method::Rosenbrock: return "rosenbrock";
    case Method::Bdf: return "bdf";
    case Method::Fixed: return "fixed";
  }
  // Reached only by a value outside the cases above; flowing off the end would be undefined
  // behaviour.
  return "unknown";
}

// The match is exact and case-sensitive, and a method missing from allMethods cannot be selected
// by name.
Method parseMethod(std::string_view name) {
  std::string known;
  for (Method m : allMethods) {
    if (methodName(m) == name) return m;
    // Names gather during the search, so the list is complete once nothing has matched.
    if (!known.empty()) known += ", ";
    known += methodName(m);
  }
  throw std::invalid_argument("unknown solver method \"" + input::shortened(name) + "\" (known: " +
                              known + ")");
}

}  // namespace travon::engine
