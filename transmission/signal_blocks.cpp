#include "signal_blocks.h"

#include <limits>

double limitedState(double& state, double lower, double upper, bool major) {
  if (major) {
    if (state >= upper) {
      state = upper;
    } else if (state <= lower) {
      state = lower;
    }
  }
  return state;
}

double saturationHeld(double u, double lower, double upper, std::int32_t& region, bool major) {
  if (major) {
    if (u >= upper) {
      region = 1;
    } else if (u > lower) {
      region = 0;
    } else {
      region = -1;
    }
  }
  if (region == 1) {
    return upper;
  }
  if (region == -1) {
    return lower;
  }
  return u;
}

double lowerLimitZeroHeld(double u, std::int32_t& region, bool major) {
  if (major) {
    region = u > 0.0 ? 0 : -1;
  }
  return region == -1 ? 0.0 : u;
}

double heldSign(double u, std::int32_t& sign, bool major) {
  if (major) {
    if (u > 0.0) {
      sign = 1;
    } else if (u < 0.0) {
      sign = -1;
    } else {
      sign = 0;
    }
  }
  return static_cast<double>(sign);
}

double absoluteHeldSign(double u, std::int32_t& mode, bool major) {
  if (major) {
    mode = u >= 0.0 ? 1 : 0;
  }
  return mode > 0 ? u : -u;
}

double relay(double u, double onPoint, double offPoint, bool& on) {
  if (u >= onPoint) {
    on = true;
  } else if (u <= offPoint) {
    on = false;
  }
  return on ? 1.0 : -1.0;
}

double initialOutputOverride(double u, double t, double& firstOutputTime) {
  if (firstOutputTime == -std::numeric_limits<double>::infinity() || firstOutputTime == t) {
    firstOutputTime = t;
    return 1.0;
  }
  return u;
}

bool heldComparison(bool comparison, bool& stored, bool major) {
  if (major) {
    stored = comparison;
  }
  return stored;
}

double twoPointDerivative(const double record[derivativeRecord::size], double t, double u) {
  const double timeA = record[derivativeRecord::timeA];
  const double timeB = record[derivativeRecord::timeB];
  if (t <= timeA && t <= timeB) {
    return 0.0;
  }
  bool useB;
  if (timeB > timeA) {
    useB = t > timeB;
  } else {
    useB = t <= timeA;
  }
  const double storedTime = useB ? timeB : timeA;
  const double storedInput = useB ? record[derivativeRecord::inputB] : record[derivativeRecord::inputA];
  return (u - storedInput) / (t - storedTime);
}

void recordDerivativePoint(double record[derivativeRecord::size], double t, double u) {
  constexpr double empty = std::numeric_limits<double>::infinity();
  const double timeA = record[derivativeRecord::timeA];
  const double timeB = record[derivativeRecord::timeB];
  const bool useB = timeA != empty && (timeB == empty || timeA >= timeB);
  if (useB) {
    record[derivativeRecord::timeB] = t;
    record[derivativeRecord::inputB] = u;
  } else {
    record[derivativeRecord::timeA] = t;
    record[derivativeRecord::inputA] = u;
  }
}

bool updateLimitMode(double x, double lower, double upper, double u, std::int32_t& mode) {
  if (x == upper) {
    if (mode == limitMode::heldUpper) {
      if (u < 0.0) {
        mode = limitMode::leavingUpper;
        return true;
      }
      return false;
    }
    if (mode == limitMode::leavingUpper) {
      if (u >= 0.0) {
        mode = limitMode::heldUpper;
        return true;
      }
      return false;
    }
    mode = u < 0.0 ? limitMode::leavingUpper : limitMode::heldUpper;
    return true;
  }
  if (x == lower) {
    if (mode == limitMode::heldLower) {
      if (u > 0.0) {
        mode = limitMode::leavingLower;
        return true;
      }
      return false;
    }
    if (mode == limitMode::leavingLower) {
      if (u <= 0.0) {
        mode = limitMode::heldLower;
        return true;
      }
      return false;
    }
    mode = u > 0.0 ? limitMode::leavingLower : limitMode::heldLower;
    return true;
  }
  mode = limitMode::notAtLimit;
  return false;
}
