% TRAVON_UNIT  Run a Travon unit module at operating points.
%
%   y = travon_unit(module, bt, n, dp)
%   y = travon_unit(module, bt, n, dp, mode_sign, bulk_modulus)
%   y = travon_unit(module, bt, n, dp, mode_sign, bulk_modulus, configuration)
%   y = travon_unit(module, bt, n, dp, mode_sign, bulk_modulus, configuration, table)
%
%   module        "Kesmar" (the motor unit), "Lundor" (the pump) or "Pirsel" (the charge pump)
%   bt            displacement setting, %
%   n             speed, rpm
%   dp            pressure difference port A minus port B, bar
%   mode_sign     operating-mode sign (+1 pump, -1 motor, as the transmission hands it); by
%                 default (left out or []) the sign of the configuration: -1 asMOTOR, +1 asPUMP
%   bulk_modulus  oil bulk modulus, Pa; by default (left out or []) 1.5e9
%   configuration "asPUMP", "asMOTOR" or a number; by default what the transmission gives the
%                 unit: asMOTOR to Kesmar, asPUMP to Lundor and Pirsel
%   table         the coefficient table the unit computes with instead of its own: the name of a
%                 table data file for that module (as `travon unit --table` takes it), or its
%                 cells as the module's third parameter (400 x the module's row width doubles);
%                 by default (left out or []) the module's own
%
%   The operating-point arguments are arrays of any real numeric class (double, single, the
%   integers, logical) that broadcast together as Octave's arithmetic does: each dimension is the
%   same in all of them or 1, e.g. a row of speeds and a column of pressure differences give a
%   grid. y is a struct of the ten outputs, each a double array of the broadcast size, under the
%   names of a unit run's columns (travon_run) and of `travon unit`:
%   Qs (loss flow, l/min), Ms (loss torque, N·m), Ps (not requested, 0), Vi (displacement,
%   cm³ per revolution), QL (leakage flow, l/min), theoretical_flow (l/min), theoretical_torque
%   (N·m), flow_a and flow_b (flows at ports A and B, out of the unit, l/min), shaft_torque (N·m).
%
%   The module is the MEX file beside this one, loaded through Octave's own mexCallMATLAB onto a
%   child structure as the transmission loads it, started once for all points and terminated at
%   the end. A module's error is an Octave error with its text, the method and the point's
%   subscripts ("Kesmar (mdlOutputs) at point (2, 1): ..."), identifier
%   "travon:module:<module>:<method>"; bad arguments are errors "travon:travon_unit". The
%   module's warnings are Octave warnings "travon:module:<quantity>" for a quantity its tables
%   lack (warning("off", "travon:module:QL") silences the charge pump's missing leakage data),
%   "travon:module:warning" for any other.
%
%   Example:
%     [n, dp] = meshgrid(-3000:100:3000, -300:10:300);
%     y = travon_unit("Kesmar", 100, n, dp);
%     contourf(n, dp, y.shaft_torque); xlabel("n [rpm]"); ylabel("dp [bar]");
%
%   See also travon_run, travon_sizes.
