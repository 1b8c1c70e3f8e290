% TRAVON_SIZES  The sizes a Travon module registers.
%
%   s = travon_sizes(module, params...)
%
%   module  "Travon_sf", "Kesmar", "Lundor" or "Pirsel"
%   params  the block parameters, each a finite real number of any numeric class (a unit module
%           has two: sample time and Unit_configuration; the transmission none); another
%           number of them than the module expects is an error
%
%   s.module, s.sizes (the 38 x 1 sizes vector) and s.named (its named entries: cont_states,
%   input_ports, input_width_0, ...), as `travon sizes --json` gives them. The query is the
%   module's command-line registration call, the same as Kesmar([], [], [], 0, 0.002, 1).
%
%   Example:
%     s = travon_sizes("Kesmar", 0.002, 1); s.named.output_width_0
%
%   See also travon_run, travon_unit.
