#include "value_series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kWidth = 960, kLeft = 90, kRight = 30, kTop = 50, kPanelHeight = 150, kPanelGap = 30;
constexpr double kBottom = 50;
constexpr double kNoteHeight = 18;              // a line of the notes under the time axis
constexpr int kTimeTicks = 6, kValueTicks = 4;  // about as many steps on each axis
constexpr const char* kGridColor = "#e6e6e6";   // light: it guides the eye, the data stays in front
constexpr const char* kColors[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b"};

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string Xml(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string Text(double x, double y, const std::string& anchor, const std::string& text) {
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\">" + Xml(text) +
           "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
           "\" stroke=\"#999\"/>\n";
}

// An axis from low to high in steps of 1, 2 or 5 times a power of ten, both
// ends on a step.
struct Range {
    double low, high, step;
};

Range NiceRange(double low, double high, int steps) {
    double raw = (high - low) / steps;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double f = raw / magnitude;
    double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * magnitude;
    return {std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step, step};
}

// A tick's label with the digits its step needs.
std::string TickText(double v, double step) {
    int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(v) < step / 2 ? 0.0 : v);
    return text;
}

Range ValueRange(const ValueSeriesLine& line) {
    Range r{0, 0, 1};
    bool any = false;
    for (const ValueSample& s : line.samples) {
        if (!s.valid) continue;
        r.low = any ? std::min(r.low, s.value) : s.value;
        r.high = any ? std::max(r.high, s.value) : s.value;
        any = true;
    }
    if (r.high - r.low < 1e-9) {
        r.low -= 1;
        r.high += 1;
    }
    return NiceRange(r.low, r.high, kValueTicks);
}

// A parameter of whole units (gears, whole degrees, whole percent) holds its
// value until the next one: it is drawn as steps, a measured one as a line.
bool Discrete(const SpnDefinition& d) { return d.resolution >= 1.0; }

// The unit as the chart shows it ("degC" is kept in the trace and the CSV,
// which stay ASCII for every console).
std::string PlotUnit(const SpnDefinition& d) {
    if (std::string(d.unit) == "degC") return "\u00B0C";
    return d.unit[0] != '\0' ? d.unit : d.name;  // a count such as a gear has no unit
}

// The path of a series, built one pixel column at a time: at most the
// column's lowest and highest value (and for steps the value it ends with),
// so that a long trace stays small. A move starts it and follows every gap.
class PathBuilder {
  public:
    PathBuilder(Range r, double top, bool steps) : r_(r), top_(top), steps_(steps) {}
    void Add(long column, double value) {
        if (column != column_) Flush();
        if (column != column_) {
            column_ = column;
            low_ = high_ = value;
        }
        low_ = std::min(low_, value);
        high_ = std::max(high_, value);
        last_ = value;
    }
    // A value that is missing at this column: a step holds up to it, then the line breaks.
    void Gap(long column) {
        Flush();
        if (steps_ && pen_) holdTo_ = kLeft + double(column);
        EndHold();
        column_ = -1;
        pen_ = false;
    }
    std::string Finish() {
        Flush();
        EndHold();
        return d_;
    }

  private:
    double Y(double v) const { return top_ + kPanelHeight * (r_.high - v) / (r_.high - r_.low); }
    void Point(double x, double y) {
        if (pen_ && x == x_ && y == y_) return;
        d_ += (pen_ ? " L" : (d_.empty() ? "M" : " M")) + Number(x) + " " + Number(y);
        pen_ = true;
        x_ = x;
        y_ = y;
    }
    // A step's value held since its corner: one horizontal line, drawn when the value changes.
    void EndHold() {
        if (holdTo_ > x_ && pen_) Point(holdTo_, y_);
        holdTo_ = -1;
    }
    void Flush() {
        if (column_ < 0) return;
        double x = kLeft + double(column_);
        column_ = -1;
        if (steps_ && pen_ && low_ == high_ && Y(low_) == y_) {
            holdTo_ = x;  // the same value: the hold goes on
            return;
        }
        if (steps_ && pen_) {
            holdTo_ = x;
            EndHold();  // the previous value held up to here
        }
        Point(x, Y(low_));
        Point(x, Y(high_));
        if (steps_) Point(x, Y(last_));
    }
    Range r_;
    double top_;
    bool steps_;
    std::string d_;
    bool pen_ = false;
    double x_ = 0, y_ = 0;  // the last point drawn
    double holdTo_ = -1;    // where the held step reaches, -1 when none
    long column_ = -1;
    double low_ = 0, high_ = 0, last_ = 0;
};

std::string PathData(const ValueSeriesLine& line, double endSeconds, Range r, double top) {
    double plotWidth = kWidth - kLeft - kRight;
    PathBuilder path(r, top, Discrete(*line.definition));
    for (const ValueSample& s : line.samples) {
        long column = std::lround(plotWidth * s.seconds / endSeconds);
        if (s.valid)
            path.Add(column, s.value);
        else
            path.Gap(column);
    }
    return path.Finish();
}

std::string GridLine(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" + Number(y2) +
           "\" stroke=\"" + kGridColor + "\"/>\n";
}

std::string Panel(const ValueSeriesLine& line, size_t index, Range time) {
    const SpnDefinition& d = *line.definition;
    double top = kTop + double(index) * (kPanelHeight + kPanelGap);
    double plotWidth = kWidth - kLeft - kRight;
    Range r = ValueRange(line);
    char source[8];
    std::snprintf(source, sizeof source, "%02X", line.source);
    std::string out = "<g>\n";
    // The grid first, under the frame and the line.
    for (double t = time.step; t < time.high - time.step / 2; t += time.step) {
        double x = kLeft + plotWidth * t / time.high;
        out += GridLine(x, top, x, top + kPanelHeight);
    }
    for (double v = r.low + r.step; v < r.high - r.step / 2; v += r.step) {
        double y = top + kPanelHeight * (r.high - v) / (r.high - r.low);
        out += GridLine(kLeft, y, kLeft + plotWidth, y);
    }
    out += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(top) + "\" width=\"" + Number(plotWidth) + "\" height=\"" +
           Number(kPanelHeight) + "\" fill=\"none\" stroke=\"#999\"/>\n";
    out += Text(kLeft, top - 8, "start", "SPN " + std::to_string(d.spn) + " " + d.name + " from " + source);
    for (double v = r.low; v <= r.high + r.step / 2; v += r.step) {
        double y = top + kPanelHeight * (r.high - v) / (r.high - r.low);
        out += Line(kLeft - 5, y, kLeft, y) + Text(kLeft - 8, y + 4, "end", TickText(v, r.step));
    }
    double middle = top + kPanelHeight / 2;
    out += "<text x=\"20\" y=\"" + Number(middle) + "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " +
           Number(middle) + ")\">" + Xml(PlotUnit(d)) + "</text>\n";
    out += "<path d=\"" + PathData(line, time.high, r, top) + "\" fill=\"none\" stroke=\"" +
           kColors[index % (sizeof kColors / sizeof kColors[0])] + "\" stroke-width=\"1.5\"/>\n</g>\n";
    return out;
}

std::string TimeAxis(Range time, double top) {
    std::string out;
    double plotWidth = kWidth - kLeft - kRight;
    for (double t = 0; t <= time.high + time.step / 2; t += time.step) {
        double x = kLeft + plotWidth * t / time.high;
        out += Line(x, top, x, top + 5) + Text(x, top + 20, "middle", TickText(t, time.step));
    }
    return out + Text(kLeft + plotWidth / 2, top + 40, "middle", "time (s)");
}

}  // namespace

bool ValueSeries::Chosen(uint32_t spn) const {
    return spns_.empty() || std::find(spns_.begin(), spns_.end(), spn) != spns_.end();
}

void ValueSeries::Add(const BusMessage& m, uint64_t startUs) {
    if (!m.j1939) return;
    double seconds = double(m.timeUs >= startUs ? m.timeUs - startUs : 0) / 1e6;
    for (const SpnReading& r : ReadSpns(m.pgn, m.data, m.size)) {
        if (!Chosen(r.definition->spn)) continue;
        auto it = std::find_if(lines_.begin(), lines_.end(), [&](const ValueSeriesLine& l) {
            return l.definition == r.definition && l.source == m.source;
        });
        if (it == lines_.end()) {
            lines_.push_back(ValueSeriesLine{r.definition, m.source, {}});
            it = lines_.end() - 1;
        }
        it->samples.push_back({seconds, r.value, r.state == SpnState::Valid});
    }
}

std::vector<const ValueSeriesLine*> ValueSeries::Lines() const {
    std::vector<const ValueSeriesLine*> lines;
    for (const ValueSeriesLine& l : lines_) lines.push_back(&l);
    auto rank = [this](const ValueSeriesLine* l) {
        if (spns_.empty()) return size_t(l->definition - SpnDefinitions().data());
        return size_t(std::find(spns_.begin(), spns_.end(), l->definition->spn) - spns_.begin());
    };
    std::stable_sort(lines.begin(), lines.end(), [&](const ValueSeriesLine* a, const ValueSeriesLine* b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a->source < b->source;
    });
    return lines;
}

std::string PlotSvg(const ValueSeries& series, const std::string& title, const std::vector<std::string>& notes) {
    std::vector<const ValueSeriesLine*> lines = series.Lines();
    double endSeconds = 0;
    for (const ValueSeriesLine* l : lines)
        for (const ValueSample& s : l->samples) endSeconds = std::max(endSeconds, s.seconds);
    Range time = NiceRange(0, endSeconds > 0 ? endSeconds : 1, kTimeTicks);
    size_t panels = std::max<size_t>(lines.size(), 1);
    double axisTop = kTop + double(panels) * (kPanelHeight + kPanelGap) - kPanelGap;
    double height = axisTop + kBottom + kNoteHeight * double(notes.size());
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        Number(kWidth) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
        "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<title>" + Xml(title) + "</title>\n";
    out += Text(kWidth / 2, 24, "middle", title);
    if (lines.empty())
        out += Text(kWidth / 2, kTop + kPanelHeight / 2, "middle", "no value of the chosen parameters was seen");
    for (size_t i = 0; i < lines.size(); ++i) out += Panel(*lines[i], i, time);
    out += TimeAxis(time, axisTop);
    for (size_t i = 0; i < notes.size(); ++i)
        out += Text(kLeft, axisTop + kBottom + kNoteHeight * double(i) + 4, "start", notes[i]);
    return out + "</svg>\n";
}
