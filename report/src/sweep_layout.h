// The layout of a sweep's pictures, apart from the drawing: which axis values carry a tick label,
// which heat map cells a label of their value, and the span of a heat map's colour scale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace travon::report {

// An axis value as a number: the value when the plan writes a number (as C's strtod reads one,
// in full), none for any other value (a string, a table).
std::optional<double> sweepAxisNumber(const std::string& value);

// An axis value as a tick label: a number as %g writes it, any other value as the plan does.
std::string sweepTickLabel(const std::string& value);

// The size of the text a label is drawn in, mm: a character's height and the width of a digit
// (the widest character of a number's label).
struct TextSize {
  double height = 0.0;
  double charWidth = 0.0;
};

// The width of a label of that text, mm.
double labelWidth(const std::string& label, const TextSize& text);

// The values along an axis that carry a tick label: every k-th from the first, k the least for
// which each label, centred on its value, keeps `gap` mm from the next. The values stand `pitch`
// mm apart; extents[i] is the size of value i's label along the axis (its width on a horizontal
// axis, the text height on a vertical one), mm.
std::vector<std::size_t> thinnedTicks(const std::vector<double>& extents, double pitch, double gap);

// A heat map's colour scale: from low to high, the values outside it drawn in its end colours.
// `below` and `above` count them.
struct ColourScale {
  double low = 0.0, high = 1.0;
  std::size_t below = 0, above = 0;
  bool clipped() const { return below + above > 0; }
};

// The colour scale of a metric's values (NaN where a case has none): their whole span, unless
// values lie farther than three interquartile ranges beyond the quartiles (Tukey's far-out
// values). Then the scale ends at the extreme values within those fences, so one stray case does
// not flatten the colours of the others. A span of one value is widened to be drawn.
ColourScale colourScale(const std::vector<double>& values);

// The rule of colourScale in words, for a picture that explains its clipping.
std::string colourScaleRule();

// What a clipped scale's picture says of it: "colours clipped to 1480 ... 2010: 1 case below";
// empty for a scale that clips nothing.
std::string clippingNote(const ColourScale& scale);

// The labels of a heat map's cells (NaN: a cell without a value, labelled "-"): each value with
// the most significant digits, 4 down to 2, at which every label fits in a cell of width x height
// mm with a margin; a cell whose label does not fit even with 2 digits has none (an empty text).
std::vector<std::string> cellLabels(const std::vector<double>& values, double width, double height,
                                    const TextSize& text);

}  // namespace travon::report
