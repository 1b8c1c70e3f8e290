% A stand-in for ylabel where Octave has no graphics toolkit: the label is text.
function ylabel(text)
  assert(ischar(text) && rows(text) == 1 && ! isempty(text), "ylabel of a line of text");
end
