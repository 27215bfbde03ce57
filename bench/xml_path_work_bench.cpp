// The price list of the path evaluator (kXPathWorkWeights) checked against
// the time each kind of work takes: for every kind, an operation that its
// kind dominates, on the largest document within the ceilings and on the
// operands that make the kind dearest, timed in CPU nanoseconds per unit of
// the kind. Each row prints that time, the kind's weight and the ratio of
// the time per weighted unit to the unit the allowances assume (0.17 ns):
// the weights are right while the ratio of each kind's dearest row stays
// within 0.5 to 2. Rows of a kind's cheaper uses (a byte compared or read
// in place, the nodes of a model small enough to stay in cache, an entry of
// a name's list read in order, a character filed in translate()'s table, a
// name test on a short name) read lower: that work is charged above its
// time. Floor rows time the plain
// algorithm an evaluator row stands on, for comparison. The table of all
// rows is printed again at the end of the run.
//
// A row that scales an operand (a text's length, an expression's terms) is
// timed against a control row of the same shape with a small operand, and
// divides the difference by the difference in what is charged, so that the
// work both share cancels. Where a row's count is not yet what the evaluator
// takes of the kind, the row divides by the count the charging intends
// (named in the row, "intended"); the taken count replaces it once the
// evaluator takes it.
//
// Run: capsdb_bench --benchmark_filter=PathWork
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/large_tree.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "capsdb/xml/xml_tree_index.h"

namespace capsdb {
namespace {

using Kind = XPathWork::Kind;
using Node = xmlNode*;
constexpr std::size_t kPlenty = std::size_t(1) << 60;
// The time the allowances assume a unit of every kind takes.
constexpr double kUnitNs = 0.17;

double Weight(Kind kind) { return kXPathWorkWeights[static_cast<std::size_t>(kind)]; }
std::size_t Taken(const XmlPathEvaluator::Answer& answer, Kind kind) {
    return answer.taken[static_cast<std::size_t>(kind)];
}

std::uint64_t CpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// Evicts the caches: a tree walked after other work has its nodes in memory,
// not in cache.
void Evict() {
    static std::vector<char> junk(std::size_t(96) << 20);
    for (std::size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<char>(junk[i] + 1);
    benchmark::ClobberMemory();
}

// The median CPU time of one call of `run`, over `calls` batches of `batch`
// calls (each batch after `before`, untimed). Batches keep the clock's own
// time (a system call) out of short calls.
double MedianNs(const std::function<void()>& run, int calls, const std::function<void()>& before = {},
                int batch = 1) {
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        if (before) before();
        const std::uint64_t start = CpuNs();
        for (int b = 0; b < batch; ++b) run();
        times.push_back(static_cast<double>(CpuNs() - start) / batch);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One row of the table, kept for the summary at the end of the run.
struct Row {
    std::string kind;
    std::string unit;
    double weight;
    double ns;
};

struct Table {
    std::vector<Row> rows;
    ~Table() {
        if (rows.empty()) return;
        std::printf("\nPath work: each kind's time per unit beside its weight (unit assumed %.2f ns)\n", kUnitNs);
        std::printf("%-15s %-52s %8s %10s %7s\n", "kind", "one unit of it", "weight", "ns/unit", "ratio");
        for (const Row& r : rows)
            std::printf("%-15s %-52s %8.4g %10.3f %7.2f\n", r.kind.c_str(), r.unit.c_str(), r.weight, r.ns,
                        r.ns / r.weight / kUnitNs);
    }
};
Table& Summary() {
    static Table table;
    return table;
}

void Record(benchmark::State& state, const std::string& kind, const std::string& unit, double weight, double ns,
            double count, bool intended) {
    state.counters["count"] = count;
    state.counters["ns/unit"] = ns;
    state.counters["weight"] = weight;
    state.counters["ratio"] = ns / weight / kUnitNs;
    state.SetLabel(kind + ": " + unit + (intended ? " (intended count)" : ""));
    for (Row& r : Summary().rows)
        if (r.kind == kind && r.unit == unit) {
            r = {kind, unit, weight, ns};
            return;
        }
    Summary().rows.push_back({kind, unit, weight, ns});
}

// ---- Documents ---------------------------------------------------------------

xmlDoc* Model() { return bench::LargeTree(); }

XmlPathEvaluator& ModelEvaluator() {
    static XmlPathEvaluator evaluator(Model());
    return evaluator;
}

// Long operands held as the text of elements, as a model document holds
// them (a path's own text is far shorter): near 2 MiB in all.
constexpr std::size_t kHay = 128 * 1024;            // searched: 'a'… (KMP's and a naive search's dearest)
constexpr std::size_t kNeedle = 64 * 1024;          // 'a'… 'b'
constexpr std::size_t kTranslateFrom = 50000;       // distinct characters, 3 bytes each
constexpr std::size_t kTranslated = 256 * 1024;     // ASCII bytes translated
constexpr std::size_t kBlanks = 1024 * 1024;        // blanks and words mixed
constexpr std::size_t kDigits = 256 * 1024;         // one number's digits
constexpr std::size_t kSmall = 64;                  // the controls' operands
constexpr std::size_t kFourByte = 250000;           // distinct four-byte characters (1 MB)

std::string Utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Distinct three-byte characters (U+1000 to U+D34F).
std::string ThreeByteChars(std::size_t count, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += Utf8Of(static_cast<char32_t>(0x1000 + (from + i) % kTranslateFrom));
    return out;
}

// Distinct four-byte characters from U+10000, `count` of them.
std::string FourByteChars(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t c = static_cast<char32_t>(0x10000 + i);
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The characters of `text` (each `width` bytes) in an order shuffled the
// same way in every run: looked up so, each lookup finds its member of a
// large table away from the last one's.
std::string Shuffled(const std::string& text, std::size_t width) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i + width <= text.size(); i += width) chars.push_back(text.substr(i, width));
    std::shuffle(chars.begin(), chars.end(), std::mt19937(11));
    std::string out;
    for (const std::string& c : chars) out += c;
    return out;
}

std::string Printable() {
    std::string out;
    for (char c = ' '; c <= '~'; ++c)
        if (c != '<' && c != '&') out += c;
    return out;
}

std::string Repeated(const std::string& piece, std::size_t size) {
    std::string out;
    while (out.size() < size) out += piece;
    out.resize(size);
    return out;
}

std::string Ascii(std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out += static_cast<char>('a' + i % 26);
    return out;
}

std::string Blanks(std::size_t size) {
    std::string out;
    const char* const pieces[] = {"ab  ", "\t\n c", "d \r ", "   e"};
    for (std::size_t i = 0; out.size() < size; ++i) out += pieces[i % 4];
    out.resize(size);
    return out;
}

struct TextOperands {
    std::string hay = std::string(kHay, 'a');
    std::string needle = std::string(kNeedle - 1, 'a') + "b";
    std::string from = Repeated(Printable(), 150000);
    std::string to = Repeated(Printable().substr(10), 75000);
    std::string wide = ThreeByteChars(kTranslateFrom);
    std::string translated = Ascii(kTranslated);
    std::string blanks = Blanks(kBlanks);
    std::string digits = std::string(kDigits, '7');
    std::string equal = std::string(kHay - 1, 'a') + "c";
    std::string wideShuffled = Shuffled(wide, 3);
    std::string four = FourByteChars(kFourByte);
    std::string fourShuffled = Shuffled(four, 4);
};

const TextOperands& Operands() {
    static const TextOperands operands;
    return operands;
}

xmlDoc* TextDocument() {
    static xmlDoc* tree = [] {
        const TextOperands& o = Operands();
        auto small = [](const std::string& s) { return s.substr(0, kSmall / 2) + s.substr(s.size() - kSmall / 2); };
        std::string xml = "<r>";
        auto add = [&](const char* name, const std::string& text) {
            xml += std::string("<") + name + ">" + text + "</" + name + ">";
        };
        add("hay", o.hay);
        add("needle", o.needle);
        add("from", o.from);
        add("to", o.to);
        add("str", o.translated);
        add("wide", o.wide);
        add("blanks", o.blanks);
        add("digits", o.digits);
        add("equal", o.equal);
        add("hay0", small(o.hay));
        add("needle0", small(o.needle));
        add("from0", o.from.substr(0, kSmall));
        add("to0", o.to.substr(0, kSmall / 2));
        add("str0", Ascii(kSmall));
        add("blanks0", Blanks(kSmall));
        add("digits0", std::string(kSmall, '7'));
        add("equal0", small(o.equal));
        add("wideShuffled", o.wideShuffled);
        add("four", o.four);
        add("fourShuffled", o.fourShuffled);
        add("wide0", o.wide.substr(0, 3 * (kSmall / 3)));
        add("wideShuffled0", o.wideShuffled.substr(0, 3 * (kSmall / 3)));
        add("fourShuffled0", o.fourShuffled.substr(0, kSmall));
        xml += "</r>";
        return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_HUGE);
    }();
    return tree;
}

XmlPathEvaluator& TextEvaluator() {
    static XmlPathEvaluator evaluator(TextDocument());
    return evaluator;
}

// ---- Evaluator rows ------------------------------------------------------------

struct Timed {
    double ns = 0;
    XmlPathEvaluator::Answer answer;
};

Timed Evaluate(XmlPathEvaluator& evaluator, const std::u16string& text, int calls, bool cold = false) {
    const XmlPath path = XmlPath::Read(text);
    Timed t;
    t.answer = evaluator.Select(path, kPlenty);
    t.ns = MedianNs([&] { benchmark::DoNotOptimize(evaluator.Select(path, kPlenty)); }, calls,
                    cold ? std::function<void()>(Evict) : std::function<void()>());
    return t;
}

// A row and its control, called in turn: `ns` of the row is the median of
// the differences (the control's own time is in the control's `ns`).
void EvaluatePair(XmlPathEvaluator& evaluator, const std::u16string& text, const std::u16string& controlText,
                  int calls, Timed& row, Timed& control) {
    const XmlPath path = XmlPath::Read(text);
    const XmlPath controlPath = XmlPath::Read(controlText);
    row.answer = evaluator.Select(path, kPlenty);
    control.answer = evaluator.Select(controlPath, kPlenty);
    std::vector<double> differences, controls;
    for (int i = 0; i < calls; ++i) {
        const std::uint64_t start = CpuNs();
        benchmark::DoNotOptimize(evaluator.Select(path, kPlenty));
        const std::uint64_t middle = CpuNs();
        benchmark::DoNotOptimize(evaluator.Select(controlPath, kPlenty));
        const std::uint64_t end = CpuNs();
        differences.push_back(static_cast<double>(middle - start) - static_cast<double>(end - middle));
        controls.push_back(static_cast<double>(end - middle));
    }
    std::sort(differences.begin(), differences.end());
    std::sort(controls.begin(), controls.end());
    control.ns = controls[controls.size() / 2];
    row.ns = control.ns + differences[differences.size() / 2];
}

// The count of `kind` between a row and its control: what the evaluator took,
// or, where it takes none of the kind yet, what the charging intends.
double Delta(const Timed& row, const Timed& control, Kind kind, double intended, bool& usedIntended) {
    const double taken = static_cast<double>(Taken(row.answer, kind)) - static_cast<double>(Taken(control.answer, kind));
    usedIntended = taken <= 0;
    return usedIntended ? intended : taken;
}

// A node's text read to its end (its length found, as an operand's is):
// contains() of the empty text reads its first argument whole and searches
// nothing. (A comparison with a short literal stops at the first byte that
// differs: it reads nothing of the rest.)
constexpr char16_t kReadRow[] = u"contains(/r/hay, '')";
constexpr char16_t kReadControl[] = u"contains(/r/hay0, '')";

// The time of a byte so read: the share of the text rows below that read
// their operands from the document, subtracted from them.
double ReadNsPerByte() {
    static const double perByte = [] {
        XmlPathEvaluator& e = TextEvaluator();
        Timed row, control;
        EvaluatePair(e, kReadRow, kReadControl, 31, row, control);
        return (row.ns - control.ns) / static_cast<double>(kHay - kSmall);
    }();
    return perByte;
}

// Node (with the Test of each node walked): a walk of every node of the
// model; cold, its nodes in memory, and warm.
void PathWork_NodeWalk(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    Timed t;
    for (auto _ : state) t = Evaluate(ModelEvaluator(), u"count(/descendant::node())", cold ? 7 : 15, cold);
    const double nodes = static_cast<double>(Taken(t.answer, Kind::Node));
    const double tests = Taken(t.answer, Kind::Test) ? static_cast<double>(Taken(t.answer, Kind::Test)) : nodes;
    const double ns = (t.ns - tests * Weight(Kind::Test) * kUnitNs) / nodes;
    Record(state, "Node", cold ? "a node visited, tree in memory" : "a node visited, tree in cache",
           Weight(Kind::Node), ns, nodes, Taken(t.answer, Kind::Test) == 0);
}
BENCHMARK(PathWork_NodeWalk)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same walk on a model of 1,500 items, whose tree stays in cache: for
// comparison (the weight follows the dearer, the largest model's).
void PathWork_NodeWalkSmallModel(benchmark::State& state) {
    static xmlDoc* tree = [] {
        std::string text = bench::LargeTreeText();
        // The first 1,500 items, the document closed after them.
        std::size_t at = 0;
        for (int i = 0; i <= 1500; ++i) at = text.find("<item ", at + 1);
        text = text.substr(0, at) + "</model>\n</psd>\n";
        return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    }();
    static XmlPathEvaluator evaluator(tree);
    Timed t;
    for (auto _ : state) t = Evaluate(evaluator, u"count(/descendant::node())", 31);
    const double nodes = static_cast<double>(Taken(t.answer, Kind::Node));
    const double tests = Taken(t.answer, Kind::Test) ? static_cast<double>(Taken(t.answer, Kind::Test)) : nodes;
    Record(state, "Node", "a node visited, 1,500 items (for comparison)", Weight(Kind::Node),
           (t.ns - tests * Weight(Kind::Test) * kUnitNs) / nodes, nodes, Taken(t.answer, Kind::Test) == 0);
}
BENCHMARK(PathWork_NodeWalkSmallModel)->Iterations(1)->Unit(benchmark::kMillisecond);

// Test: a name test against 20,000 elements of one name (a tree small
// enough to stay in cache, so that the test is not lost in the time of the
// visits), each walked and then its self step tested against a name that
// differs in its last byte, against the same with the cheapest kind test
// (comment()), which fails as well: the difference is the names compared.
// The names are "datavalue" or, the dearest, as long as a test compares
// before the bytes are taken as Text (64 bytes).
void PathWork_NameTest(benchmark::State& state) {
    const std::size_t length = static_cast<std::size_t>(state.range(0));
    const std::string name = std::string(length - 9, 'd') + "datavalue";
    std::string other = name;
    other.back() = 'f';
    xmlDoc* tree = [&] {
        std::string text = "<r>";
        for (int i = 0; i < 20000; ++i) text += "<" + name + "/>";
        text += "</r>";
        return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    }();
    Timed row, control;
    {
        XmlPathEvaluator evaluator(tree);
        for (auto _ : state)
            EvaluatePair(evaluator, u"count(/r/node()/self::" + Utf8ToWide(other) + u")",
                         u"count(/r/node()/self::comment())", 101, row, control);
    }
    xmlFreeDoc(tree);
    const double tests = 20000;
    Record(state, "Test", ("a node tested against a name of " + std::to_string(length) + " bytes").c_str(),
           Weight(Kind::Test), (row.ns - control.ns) / tests, tests, Taken(row.answer, Kind::Test) == 0);
}
BENCHMARK(PathWork_NameTest)->Arg(9)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// Entry: the entries of a name's list read (48,000 against 12,000).
void PathWork_IndexEntry(benchmark::State& state) {
    Timed row, control;
    for (auto _ : state) EvaluatePair(ModelEvaluator(), u"count(//datavalue)", u"count(//item)", 31, row, control);
    bool intended = false;
    const double entries = Delta(row, control, Kind::Entry, 36000, intended);
    Record(state, "Entry", "an index entry read", Weight(Kind::Entry), (row.ns - control.ns) / entries, entries,
           intended);
}
BENCHMARK(PathWork_IndexEntry)->Iterations(1)->Unit(benchmark::kMillisecond);

// Entry, its dearest use: a list tidied after a change marked it (each
// entry's record read, its filing checked where the list is of an
// attribute value, the entries kept copied), the list and the records in
// memory: every element's list (108,000 entries), or the list of the
// value "entry_0" of "name" (12,000 entries). Each change replaces an item
// across the model by a copy of itself (put back at the end), less the
// order steps that place the copy, at their weight.
void PathWork_EntryTidied(benchmark::State& state) {
    const bool byValue = state.range(0) != 0;
    XmlTreeIndex index(Model());
    bench::IndexNames(index);
    Node model = xmlFirstElementChild(xmlDocGetRootElement(Model()));
    std::vector<Node> items;
    for (Node n = xmlFirstElementChild(model); n != nullptr; n = xmlNextElementSibling(n)) items.push_back(n);
    std::shuffle(items.begin(), items.end(), std::mt19937(5));
    XPathWork work(kPlenty);
    auto read = [&] {
        return byValue ? index.ElementsWithAttribute("name", "entry_0", work) : index.AllElements(work);
    };
    read();
    work = XPathWork(kPlenty);
    std::vector<std::pair<Node, Node>> replaced;
    std::size_t next = 0;
    double ns = 0;
    for (auto _ : state)
        ns = MedianNs([&] { benchmark::DoNotOptimize(read().size()); }, 15, [&] {
            Node item = items[next++ % items.size()];
            Node copy = xmlDocCopyNode(item, Model(), 1);
            xmlReplaceNode(item, copy);
            XPathWork upkeep(kPlenty);
            index.Replaced(item, copy, upkeep);
            replaced.emplace_back(item, copy);
            Evict();
        });
    // The model's items as they were, for the rows that follow.
    for (auto [item, copy] : replaced) {
        xmlReplaceNode(copy, item);
        xmlFreeNode(copy);
    }
    const double calls = 15;
    const double entries = static_cast<double>(work.Taken(Kind::Entry)) / calls;
    const double others = (static_cast<double>(work.Taken(Kind::OrderStep)) * Weight(Kind::OrderStep) +
                           static_cast<double>(work.Taken(Kind::Text)) * Weight(Kind::Text)) /
                          calls * kUnitNs;
    Record(state, "Entry",
           byValue ? "an entry of a value's list tidied after a change" : "an entry of every element's list tidied",
           Weight(Kind::Entry), (ns - others) / entries, entries, false);
}
BENCHMARK(PathWork_EntryTidied)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Expression: `or` of name() = 'literal' terms tested on each item, 120
// terms against 2 (four expression nodes a term: or, =, name(), literal).
std::u16string NameTerms(int terms) {
    std::u16string text = u"count(//item[";
    for (int i = 0; i < terms; ++i) {
        if (i) text += u" or ";
        text += u"name()='q" + Utf8ToWide(std::to_string(i)) + u"'";
    }
    return text + u"])";
}

void PathWork_Expression(benchmark::State& state) {
    Timed row, control;
    for (auto _ : state) EvaluatePair(ModelEvaluator(), NameTerms(120), NameTerms(2), 7, row, control);
    bool intended = false;
    const double nodes = Delta(row, control, Kind::Expression, 12000.0 * 118 * 4, intended);
    // The names compared: a byte or two each.
    const double text = static_cast<double>(Taken(row.answer, Kind::Text) - Taken(control.answer, Kind::Text));
    const double ns = (row.ns - control.ns - text * Weight(Kind::Text) * kUnitNs) / nodes;
    Record(state, "Expression", "an expression node evaluated (or, =, name(), literal)", Weight(Kind::Expression),
           ns, nodes, intended);
}
BENCHMARK(PathWork_Expression)->Iterations(1)->Unit(benchmark::kMillisecond);

// A text row: `text` against `control`, the difference divided by `bytes`
// of `kind`, less `read` bytes of operand read from the document.
// Text itself is also taken for the operands read: its rows count the bytes.
void TextRow(benchmark::State& state, const char* kind, const char* unit, Kind k, const std::u16string& text,
             const std::u16string& control, double bytes, double read, int calls) {
    Timed row, small;
    for (auto _ : state) EvaluatePair(TextEvaluator(), text, control, calls, row, small);
    bool intended = false;
    const double count = k == Kind::Text ? bytes : Delta(row, small, k, bytes, intended);
    const double ns = (row.ns - small.ns - read * ReadNsPerByte()) / count;
    Record(state, kind, unit, Weight(k), ns, count, intended);
}

// Text: a value hashed and looked up in an index of attribute values, 64 KiB
// (the dearest use of Text: comparing, reading and copying take less).
void PathWork_TextHashed(benchmark::State& state) {
    XmlTreeIndex index(Model());
    bench::IndexNames(index);
    const std::string value(65536, 'v');
    XPathWork work(kPlenty);
    double ns = 0;
    for (auto _ : state)
        ns = MedianNs([&] { benchmark::DoNotOptimize(index.ElementsWithAttribute("name", value, work).size()); },
                      31, {}, 20);
    // The attribute's name and the value, hashed.
    const double bytes = static_cast<double>(value.size() + 4);
    Record(state, "Text", "a byte hashed (an attribute value looked up)", Weight(Kind::Text), ns / bytes, bytes,
           false);
}
BENCHMARK(PathWork_TextHashed)->Iterations(1)->Unit(benchmark::kMillisecond);

void PathWork_TextCompared(benchmark::State& state) {
    // Two texts equal but for their last byte.
    TextRow(state, "Text", "a byte compared (equal prefixes)", Kind::Text, u"string(/r/hay) = string(/r/equal)",
            u"string(/r/hay0) = string(/r/equal0)",
            static_cast<double>(kHay - kSmall), 2.0 * (kHay - kSmall), 15);
}
BENCHMARK(PathWork_TextCompared)->Iterations(1)->Unit(benchmark::kMillisecond);

// A node's text read to its end, 128 KiB (kReadRow).
void PathWork_TextRead(benchmark::State& state) {
    TextRow(state, "Text", "a byte of a node's text read (its length found)", Kind::Text, kReadRow, kReadControl,
            static_cast<double>(kHay - kSmall), 0, 15);
}
BENCHMARK(PathWork_TextRead)->Iterations(1)->Unit(benchmark::kMillisecond);

// TextSearch: contains() with a needle of 64 KiB of 'a' ending in 'b' over
// 128 KiB of 'a' (the longest equal prefixes at every place). Charged per
// byte of both (the needle's table and the haystack scanned).
void PathWork_TextSearch(benchmark::State& state) {
    TextRow(state, "TextSearch", "a byte searched (contains())", Kind::TextSearch,
            u"contains(/r/hay, /r/needle)", u"contains(/r/hay0, /r/needle0)",
            static_cast<double>(kHay + kNeedle - 2 * kSmall), static_cast<double>(kHay + kNeedle - 2 * kSmall), 3);
}
BENCHMARK(PathWork_TextSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor of that row: a linear search (the needle's border table, then
// one pass of the haystack) over the same operands.
void PathWork_TextSearchFloor(benchmark::State& state) {
    const TextOperands& o = Operands();
    auto search = [&] {
        const std::string& n = o.needle;
        std::vector<std::uint32_t> border(n.size());
        for (std::size_t i = 1, k = 0; i < n.size(); ++i) {
            while (k > 0 && n[i] != n[k]) k = border[k - 1];
            if (n[i] == n[k]) ++k;
            border[i] = static_cast<std::uint32_t>(k);
        }
        std::size_t k = 0, i = 0;
        for (; i < o.hay.size(); ++i) {
            if (k == 0) {
                const void* at = std::memchr(o.hay.data() + i, n[0], o.hay.size() - i);
                if (at == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const char*>(at) - o.hay.data());
            }
            while (k > 0 && o.hay[i] != n[k]) k = border[k - 1];
            if (o.hay[i] == n[k]) ++k;
            if (k == n.size()) break;
        }
        benchmark::DoNotOptimize(i);
    };
    double ns = 0;
    for (auto _ : state) ns = MedianNs(search, 31);
    Record(state, "TextSearch", "a byte searched (floor: a linear search alone)", Weight(Kind::TextSearch),
           ns / static_cast<double>(kHay + kNeedle), static_cast<double>(kHay + kNeedle), false);
}
BENCHMARK(PathWork_TextSearchFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// TextCopy: a text copied into a value made (concat()), 128 KiB.
void PathWork_TextCopy(benchmark::State& state) {
    TextRow(state, "TextCopy", "a byte copied (concat())", Kind::TextCopy, u"concat(/r/hay, 'x') = 'y'",
            u"concat(/r/hay0, 'x') = 'y'", static_cast<double>(kHay - kSmall), static_cast<double>(kHay - kSmall), 15);
}
BENCHMARK(PathWork_TextCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

// A translate() row: `text` against translate() of the small operands, the
// difference less `read` bytes of operand read from the document and what
// was taken of `other` at its weight, divided by the count of `k` (what the
// charging intends, `intended`, where the evaluator takes none).
void TranslateRow(benchmark::State& state, const char* kind, const char* unit, Kind k, Kind other,
                  const std::u16string& text, double read, double intended) {
    Timed row, small;
    for (auto _ : state)
        EvaluatePair(TextEvaluator(), text, u"translate(/r/str0, /r/from0, /r/to0) = 'y'", 7, row, small);
    bool usedIntended = false;
    const double count = Delta(row, small, k, intended, usedIntended);
    const double others =
        static_cast<double>(Taken(row.answer, other)) - static_cast<double>(Taken(small.answer, other));
    const double ns = (row.ns - small.ns - read * ReadNsPerByte() - others * Weight(other) * kUnitNs) / count;
    Record(state, kind, unit, Weight(k), ns, count, usedIntended);
}

// TextTranslate: translate() of 256 KiB of ASCII through a second argument
// of 150 KB (the printable ASCII over and over: the first of each stands)
// and a third of 75 KB. Charged per byte of the three (the table made, the
// text translated), less what is taken as Value (each character looked up,
// where a table is made at every call) at its weight.
void PathWork_TextTranslate(benchmark::State& state) {
    const TextOperands& o = Operands();
    const double read = static_cast<double>(o.translated.size() + o.from.size() + o.to.size()) - 2.5 * kSmall;
    TranslateRow(state, "TextTranslate", "a byte translated (translate(), 150 KB table)", Kind::TextTranslate,
                 Kind::Value, u"translate(/r/str, /r/from, /r/to) = 'y'", read, read);
}
BENCHMARK(PathWork_TextTranslate)->Iterations(1)->Unit(benchmark::kMillisecond);

// Value in translate(): a second argument of 50,000 distinct three-byte
// characters (150 KB), each filed in the table made of it, less the bytes
// read and translated at their weight.
void PathWork_TranslateTableValue(benchmark::State& state) {
    TranslateRow(state, "Value", "a character filed in translate()'s table", Kind::Value, Kind::TextTranslate,
                 u"translate(/r/str0, /r/wide, /r/to0) = 'y'", static_cast<double>(Operands().wide.size()) - kSmall,
                 static_cast<double>(kTranslateFrom));
}
BENCHMARK(PathWork_TranslateTableValue)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor of that row: the same text translated through a table of the
// ASCII bytes made once.
void PathWork_TextTranslateFloor(benchmark::State& state) {
    const TextOperands& o = Operands();
    std::int32_t table[128];
    for (int b = 0; b < 128; ++b) table[b] = b % 3 ? b : -1;
    auto translate = [&] {
        std::string out;
        out.reserve(o.translated.size());
        for (char ch : o.translated) {
            const std::int32_t k = table[static_cast<unsigned char>(ch) & 0x7F];
            if (k >= 0) out.append(1, static_cast<char>(k));
        }
        benchmark::DoNotOptimize(out.data());
    };
    double ns = 0;
    for (auto _ : state) ns = MedianNs(translate, 31);
    Record(state, "TextTranslate", "a byte translated (floor: a table made once)", Weight(Kind::TextTranslate),
           ns / static_cast<double>(o.translated.size()), static_cast<double>(o.translated.size()), false);
}
BENCHMARK(PathWork_TextTranslateFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// TextNormalize: normalize-space() of 1 MiB of words and blanks.
void PathWork_TextNormalize(benchmark::State& state) {
    TextRow(state, "TextNormalize", "a byte normalised (normalize-space())", Kind::TextNormalize,
            u"normalize-space(/r/blanks) = 'y'", u"normalize-space(/r/blanks0) = 'y'",
            static_cast<double>(kBlanks - kSmall), static_cast<double>(kBlanks - kSmall), 7);
}
BENCHMARK(PathWork_TextNormalize)->Iterations(1)->Unit(benchmark::kMillisecond);

// TextSubstring: substring() from past the end of a text (every character
// walked over, nothing kept): 128 KiB of ASCII, 50,000 three-byte
// characters, 250,000 four-byte ones.
void PathWork_TextSubstring(benchmark::State& state) {
    const TextOperands& o = Operands();
    struct Operand {
        const char16_t* row;
        const char16_t* control;
        const char* unit;
        std::size_t bytes;
        std::size_t width;
    };
    const Operand operands[] = {
        {u"substring(/r/hay, 99999999) = 'y'", u"substring(/r/hay0, 99999999) = 'y'",
         "a character walked over (substring(), ASCII)", o.hay.size(), 1},
        {u"substring(/r/wide, 99999999) = 'y'", u"substring(/r/wide0, 99999999) = 'y'",
         "a character walked over (substring(), 3 bytes)", o.wide.size(), 3},
        {u"substring(/r/four, 99999999) = 'y'", u"substring(/r/fourShuffled0, 99999999) = 'y'",
         "a character walked over (substring(), 4 bytes)", o.four.size(), 4},
    };
    const Operand& x = operands[state.range(0)];
    const double bytes = static_cast<double>(x.bytes - kSmall);
    TextRow(state, "TextSubstring", x.unit, Kind::TextSubstring, x.row, x.control,
            bytes / static_cast<double>(x.width), bytes, 7);
}
BENCHMARK(PathWork_TextSubstring)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The time of the kinds other than `k` between `row` and `control` at their
// weights, the operands' bytes read (Text) at the time of a byte read.
double OthersNs(const Timed& row, const Timed& control, Kind k) {
    double ns = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Kind::kCount); ++i) {
        const Kind kind = static_cast<Kind>(i);
        if (kind == k) continue;
        const double taken = static_cast<double>(Taken(row.answer, kind)) - static_cast<double>(Taken(control.answer, kind));
        ns += taken * (kind == Kind::Text ? ReadNsPerByte() : Weight(kind) * kUnitNs);
    }
    return ns;
}

// TranslateLookup: translate() of characters beyond ASCII, each found in
// the table of its second argument, in shuffled order: 50,000 three-byte
// characters through a table of the same 50,000, or 250,000 four-byte ones
// through a table of 250,000 (the dearest: the members looked up are not
// in cache), against 21 or 16 of them through the same table. Less the
// other kinds at their weights.
void PathWork_TranslateLookup(benchmark::State& state) {
    const bool four = state.range(0) != 0;
    Timed row, control;
    for (auto _ : state)
        EvaluatePair(TextEvaluator(),
                     four ? u"translate(/r/fourShuffled, /r/four, /r/to0) = 'y'"
                          : u"translate(/r/wideShuffled, /r/wide, /r/to0) = 'y'",
                     four ? u"translate(/r/fourShuffled0, /r/four, /r/to0) = 'y'"
                          : u"translate(/r/wideShuffled0, /r/wide, /r/to0) = 'y'",
                     7, row, control);
    bool intended = false;
    const double lookups =
        Delta(row, control, Kind::TranslateLookup, four ? kFourByte - kSmall / 4 : kTranslateFrom - kSmall / 3, intended);
    Record(state, "TranslateLookup",
           four ? "a character looked up in translate()'s table (250,000, 4 bytes)"
                : "a character looked up in translate()'s table (50,000, 3 bytes)",
           Weight(Kind::TranslateLookup), (row.ns - control.ns - OthersNs(row, control, Kind::TranslateLookup)) / lookups,
           lookups, intended);
}
BENCHMARK(PathWork_TranslateLookup)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// 40,000 elements of `attributes` attributes each, kept for the run.
xmlDoc* AttributeTree(int attributes) {
    std::string text = "<r>";
    for (int i = 0; i < 40000; ++i) {
        text += "<e";
        for (int a = 0; a < attributes; ++a) text += " attribute" + std::to_string(a) + "='value'";
        text += "/>";
    }
    text += "</r>";
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
}

// Attribute: the attributes of 40,000 elements visited along the
// attribute axis, 16 on each element against one (a predicate that no
// attribute passes, so that each element's attributes are all visited and
// tested); cold, the tree in memory (70 MB), and warm. The difference is
// the attributes' own: visited, tested, and the predicate's steps through
// them.
void PathWork_AttributeWalk(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    static XmlPathEvaluator manyEvaluator(AttributeTree(16)), oneEvaluator(AttributeTree(1));
    Timed row, control;
    for (auto _ : state) {
        row = Evaluate(manyEvaluator, u"count(/r/e[@zz])", cold ? 7 : 15, cold);
        control = Evaluate(oneEvaluator, u"count(/r/e[@zz])", cold ? 7 : 15, cold);
    }
    bool intended = false;
    const double attributes = Delta(row, control, Kind::Attribute, 15 * 40000, intended);
    Record(state, "Attribute",
           cold ? "an attribute visited, tree in memory" : "an attribute visited, tree in cache",
           Weight(Kind::Attribute), (row.ns - control.ns) / attributes, attributes, intended);
}
BENCHMARK(PathWork_AttributeWalk)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// AttributeAgain: each element's 16 attributes walked again for each of 16
// terms that none passes ("@zz or @zz ..."), against one term, the tree in
// memory: the 15 walks after the first are in cache. The difference (the
// terms' own expressions included) is set against the visits again.
void PathWork_AttributeAgain(benchmark::State& state) {
    static XmlPathEvaluator evaluator(AttributeTree(16));
    std::u16string terms = u"@zz";
    for (int k = 1; k < 16; ++k) terms += u" or @zz";
    Timed row, control;
    for (auto _ : state) {
        row = Evaluate(evaluator, u"count(/r/e[" + terms + u"])", 7, true);
        control = Evaluate(evaluator, u"count(/r/e[@zz])", 7, true);
    }
    bool intended = false;
    const double again = Delta(row, control, Kind::AttributeAgain, 15 * 16 * 40000, intended);
    Record(state, "AttributeAgain", "an attribute visited again for another term", Weight(Kind::AttributeAgain),
           (row.ns - control.ns) / again, again, intended);
}
BENCHMARK(PathWork_AttributeAgain)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same attribute of each item read again for each term of an or-list
// that no item passes (100 terms against 50): the time of a term on an
// item, beside the units it is charged ("units" in the label).
void PathWork_OrListTerm(benchmark::State& state) {
    const auto list = [](int terms) {
        std::u16string path = u"count(/psd/model/item[";
        for (int k = 0; k < terms; ++k)
            path += (k ? u" or " : u"") + (u"@name='no_such_item_" + Utf8ToWide(std::to_string(k)) + u"'");
        return path + u"])";
    };
    Timed row, control;
    for (auto _ : state) EvaluatePair(ModelEvaluator(), list(100), list(50), 15, row, control);
    double units = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(Kind::kCount); ++k)
        units += (static_cast<double>(row.answer.taken[k]) - static_cast<double>(control.answer.taken[k])) *
                 kXPathWorkWeights[k];
    const double items = static_cast<double>(Taken(row.answer, Kind::Test) - Taken(control.answer, Kind::Test)) / 50;
    const double terms = 50 * 12000.0;
    state.counters["units/term"] = units / terms;
    for (std::size_t k = 0; k < static_cast<std::size_t>(Kind::kCount); ++k)
        if (row.answer.taken[k] != control.answer.taken[k])
            state.counters["k" + std::to_string(k)] =
                (static_cast<double>(row.answer.taken[k]) - static_cast<double>(control.answer.taken[k])) / terms;
    state.counters["items"] = items;
    Record(state, "OrListTerm", "a term of an or-list on an item (units a term)", units / terms,
           (row.ns - control.ns) / terms, terms, false);
}
BENCHMARK(PathWork_OrListTerm)->Iterations(1)->Unit(benchmark::kMillisecond);

// NumberRead: a number of 256 KiB of digits read (every digit multiplies).
void PathWork_NumberRead(benchmark::State& state) {
    TextRow(state, "NumberRead", "a byte read as a number (number())", Kind::NumberRead, u"number(/r/digits) = 1",
            u"number(/r/digits0) = 1", static_cast<double>(kDigits - kSmall), static_cast<double>(kDigits - kSmall),
            15);
}
BENCHMARK(PathWork_NumberRead)->Iterations(1)->Unit(benchmark::kMillisecond);

// NumberFormat: concat() of position() div 7 (fractions, the dearest to
// format) on each item, 40 numbers against 2; less the expression nodes
// (three a number) and the bytes copied (about 17 a number).
std::u16string Fractions(int count) {
    std::u16string text = u"count(//item[concat(";
    for (int i = 0; i < count; ++i) text += i ? u", position() div 7" : u"position() div 7";
    return text + u") = 'x'])";
}

void PathWork_NumberFormat(benchmark::State& state) {
    Timed row, control;
    for (auto _ : state) EvaluatePair(ModelEvaluator(), Fractions(40), Fractions(2), 7, row, control);
    bool intended = false;
    const double numbers = Delta(row, control, Kind::NumberFormat, 12000.0 * 38, intended);
    // The other kinds between row and control at their weights: what the
    // evaluator took of them, or what the charging intends.
    double others = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(Kind::kCount); ++k) {
        const Kind kind = static_cast<Kind>(k);
        if (kind == Kind::NumberFormat) continue;
        const double taken = static_cast<double>(Taken(row.answer, kind)) - static_cast<double>(Taken(control.answer, kind));
        double count = taken;
        if (intended && kind == Kind::Expression) count = numbers * 3;
        if (intended && (kind == Kind::TextCopy || kind == Kind::Text)) count = kind == Kind::TextCopy ? numbers * 17 : 0;
        others += count * Weight(kind) * kUnitNs;
    }
    Record(state, "NumberFormat", "a number formatted (a fraction)", Weight(Kind::NumberFormat),
           (row.ns - control.ns - others) / numbers, numbers, intended);
}
BENCHMARK(PathWork_NumberFormat)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Every core function ----------------------------------------------------------

// Each core function on its dearest operands: a path of its calls against a
// control without them (or with few of them, or with small operands), the
// difference in time beside the difference in units charged. The weight
// column gives the units of the difference, the ratio its time per unit
// against the unit: the price of the whole call, every kind it takes
// together, as the allowances see it. (id() is refused, never evaluated.)
//
// Calls that take no operand, or a short one, are made 40 times at each
// item of the model, against 2 times: `term` joined by `joiner` (" and "
// where the call is true, " or " where false, so that every term is
// evaluated).
std::u16string ItemTerms(const std::u16string& term, const std::u16string& joiner, int terms) {
    std::u16string text = u"count(//item[";
    for (int i = 0; i < terms; ++i) {
        if (i) text += joiner;
        text += term;
    }
    return text + u"])";
}

struct FunctionCase {
    const char* unit;
    bool model;  // on the model of 12,000 items, else on the long texts
    std::u16string row;
    std::u16string control;
};

FunctionCase PerItem(const char* unit, const std::u16string& term, const std::u16string& joiner) {
    return {unit, true, ItemTerms(term, joiner, 40), ItemTerms(term, joiner, 2)};
}

const std::vector<FunctionCase>& FunctionCases() {
    static const std::vector<FunctionCase> cases = {
        PerItem("last(), 40 at each item", u"last()", u" and "),
        PerItem("position(), 40 at each item", u"position()", u" and "),
        {"count() of every element (//*)", true, u"count(//*) = 0", u"count(/psd) = 0"},
        PerItem("local-name(), 40 at each item", u"local-name()", u" and "),
        PerItem("namespace-uri(), 40 at each item", u"namespace-uri()", u" or "),
        PerItem("name(), 40 at each item", u"name()", u" and "),
        PerItem("string() of an item (its texts joined), 40 at each", u"string()", u" and "),
        PerItem("concat() of 3 attributes, 40 at each item", u"concat(@name, @type, @default)", u" and "),
        PerItem("starts-with(), 14 bytes equal, 40 at each item", u"starts-with(@name, 'printer_item_x')", u" or "),
        {"contains(), 64 KiB needle over 128 KiB", false, u"contains(/r/hay, /r/needle)",
         u"contains(/r/hay0, /r/needle0)"},
        {"substring-before(), 64 KiB needle over 128 KiB", false, u"substring-before(/r/hay, /r/needle) = 'y'",
         u"substring-before(/r/hay0, /r/needle0) = 'y'"},
        {"substring-after(), 64 KiB needle over 128 KiB", false, u"substring-after(/r/hay, /r/needle) = 'y'",
         u"substring-after(/r/hay0, /r/needle0) = 'y'"},
        {"substring() past the end of the document's text", false, u"substring(concat(/, 'x'), 99999999) = 'y'",
         u"substring(concat(/r/wide0, 'x'), 99999999) = 'y'"},
        {"string-length() of 50,000 three-byte characters", false, u"string-length(/r/wide) = 0",
         u"string-length(/r/wide0) = 0"},
        {"normalize-space() of 1 MiB of words and blanks", false, u"normalize-space(/r/blanks) = 'y'",
         u"normalize-space(/r/blanks0) = 'y'"},
        {"translate() of 250,000 four-byte characters, a table of them", false,
         u"translate(/r/fourShuffled, /r/four, /r/to0) = 'y'", u"translate(/r/str0, /r/from0, /r/to0) = 'y'"},
        PerItem("boolean() of an attribute, 40 at each item", u"boolean(@name)", u" and "),
        PerItem("not() of an attribute, 40 at each item", u"not(@name)", u" or "),
        // (A call of true() or false() alone is context-free: evaluated once,
        // its value kept. Each is called here where a path compares with it.)
        PerItem("true() compared with an attribute, 40 at each item", u"@name = true()", u" and "),
        PerItem("false() compared with an attribute, 40 at each item", u"@name = false()", u" or "),
        PerItem("lang(), 40 at each item", u"lang('en')", u" or "),
        {"number() of 256 KiB of digits", false, u"number(/r/digits) = 1", u"number(/r/digits0) = 1"},
        {"sum() of 48,000 attributes", true, u"sum(//datavalue/@value) = 0", u"sum(/psd/@version) = 0"},
        PerItem("floor(), 40 at each item", u"floor(position())", u" and "),
        PerItem("ceiling(), 40 at each item", u"ceiling(position() div 7)", u" and "),
        PerItem("round(), 40 at each item", u"round(position() + 0.5)", u" and "),
    };
    return cases;
}

void PathWork_Function(benchmark::State& state) {
    const FunctionCase& f = FunctionCases()[static_cast<std::size_t>(state.range(0))];
    XmlPathEvaluator& evaluator = f.model ? ModelEvaluator() : TextEvaluator();
    // The indexes both ask for made first, so that neither answer's units
    // hold their making.
    evaluator.Select(XmlPath::Read(f.control), kPlenty);
    Timed row, control;
    for (auto _ : state) EvaluatePair(evaluator, f.row, f.control, 7, row, control);
    const double units = static_cast<double>(row.answer.work) - static_cast<double>(control.answer.work);
    Record(state, "Function", f.unit, units, row.ns - control.ns, 1, false);
}
BENCHMARK(PathWork_Function)->DenseRange(0, 25)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The tree index --------------------------------------------------------------

// A model of a million elements (4.3 MB): 100,000 items of 9 entries each.
xmlDoc* MillionElements() {
    static xmlDoc* tree = [] {
        std::string text = "<psd><model>";
        for (int i = 0; i < 100000; ++i) text += "<i><e/><e/><e/><e/><e/><e/><e/><e/><e/></i>";
        text += "</model></psd>";
        return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_HUGE);
    }();
    return tree;
}

// OrderStep: every element of the model sorted from a shuffle, less the
// entries made: the model of 12,000 items (108,000 elements), and the
// model of a million elements (the dearest: few of the nodes a comparison
// climbs to are in cache).
void PathWork_OrderStep(benchmark::State& state) {
    const bool million = state.range(0) != 0;
    XmlTreeIndex index(million ? MillionElements() : Model());
    const std::vector<Node> shuffled = bench::ShuffledElements(index);
    XPathWork work(kPlenty);
    std::vector<Node> nodes;
    int calls = 0;
    double ns = 0;
    for (auto _ : state)
        ns = MedianNs([&] { index.Sort(nodes, work); ++calls; }, million ? 3 : 5, [&] { nodes = shuffled; });
    const double steps = static_cast<double>(work.Taken(Kind::OrderStep)) / calls;
    const double entries = static_cast<double>(work.Taken(Kind::Entry)) / calls;
    Record(state, "OrderStep",
           million ? "a step of an order comparison (a sort of 1,000,000)"
                   : "a step of an order comparison (a sort of 108,000)",
           Weight(Kind::OrderStep), (ns - entries * Weight(Kind::Entry) * kUnitNs) / steps, steps, false);
}
BENCHMARK(PathWork_OrderStep)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Value: the index of the attribute "name" made (60,000 values hashed and
// filed) against the index of an attribute no element has (the same walk of
// every element and attribute, nothing filed), less the values' text.
void PathWork_ValueFiled(benchmark::State& state) {
    xmlDoc* tree = Model();
    XmlTreeIndex index(tree);
    XPathWork work(kPlenty), control(kPlenty);
    auto remake = [&] {
        index.Clear();
        XPathWork made(kPlenty);
        index.AllElements(made);
    };
    std::vector<double> differences;
    int calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < 7; ++i, ++calls) {
            remake();
            std::uint64_t start = CpuNs();
            benchmark::DoNotOptimize(index.ElementsWithAttribute("name", "printer_item_7", work).size());
            const double filed = static_cast<double>(CpuNs() - start);
            remake();
            start = CpuNs();
            benchmark::DoNotOptimize(index.ElementsWithAttribute("nosuch", "printer_item_7", control).size());
            differences.push_back(filed - static_cast<double>(CpuNs() - start));
        }
    }
    std::sort(differences.begin(), differences.end());
    const double values =
        static_cast<double>(work.Taken(Kind::Value) - control.Taken(Kind::Value)) / calls;
    const double text = static_cast<double>(work.Taken(Kind::Text) - control.Taken(Kind::Text)) / calls;
    Record(state, "Value", "a value hashed and filed", Weight(Kind::Value),
           (differences[differences.size() / 2] - text * Weight(Kind::Text) * kUnitNs) / values, values, false);
}
BENCHMARK(PathWork_ValueFiled)->Iterations(1)->Unit(benchmark::kMillisecond);

// Upkeep: one change on an index of every name and 50 attribute maps, its
// time per unit charged (the unit column gives the units of one change).
struct Upkept {
    xmlDoc* tree = Model();
    XmlTreeIndex index{tree};
    Node model = xmlFirstElementChild(xmlDocGetRootElement(tree));
    // Made again, before each batch of changes, with or without upkeep,
    // so that both start from the same state.
    void Remake() {
        index.Clear();
        XPathWork made(kPlenty);
        index.ElementsNamed("item", made);
        index.ElementsWithAttribute("name", "x", made);
        for (int k = 0; k < 50; ++k) {
            std::string attribute = "k";
            attribute += std::to_string(k);
            index.ElementsWithAttribute(attribute, "1", made);
        }
    }
    // The model's items in an order shuffled the same way in every run.
    std::vector<Node> ShuffledItems() const {
        std::vector<Node> items;
        for (Node n = xmlFirstElementChild(model); n != nullptr; n = xmlNextElementSibling(n)) items.push_back(n);
        std::shuffle(items.begin(), items.end(), std::mt19937(3));
        return items;
    }
};

// Each upkeep row times batches of `kChanges` changes with their upkeep
// against batches of the same changes alone. Before each batch the index
// is made again (the changes alone are not told to it) and the caches are
// emptied, so that both start from the same state, the tree and the index
// in memory; after it the model is put back.
constexpr int kChanges = 100;
constexpr int kBatches = 15;

// `change(n, upkeep)` makes the row's change number n (the same n in both
// batches of a pair); `putBack` undoes a batch's changes. Records the
// median difference per change against the units charged.
void UpkeepRow(benchmark::State& state, const char* unit, Upkept& upkept,
               const std::function<void(std::size_t, bool, XPathWork&)>& change, const std::function<void()>& putBack) {
    XPathWork work(kPlenty);
    auto batch = [&](int b, bool upkeep) {
        upkept.Remake();
        Evict();
        const std::uint64_t start = CpuNs();
        for (int i = 0; i < kChanges; ++i) change(static_cast<std::size_t>(b) * kChanges + i, upkeep, work);
        const double ns = static_cast<double>(CpuNs() - start);
        putBack();
        return ns;
    };
    std::vector<double> differences;
    int changes = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBatches; ++b) {
            const double alone = batch(b, false);
            differences.push_back((batch(b, true) - alone) / kChanges);
            changes += kChanges;
        }
    }
    std::sort(differences.begin(), differences.end());
    const double units = static_cast<double>(work.SubUnits()) / XPathWork::kSubUnits / changes;
    char text[96];
    std::snprintf(text, sizeof text, "%s (%.0f units)", unit, units);
    Record(state, "Upkeep", text, units, differences[differences.size() / 2], 1, false);
}

// A copy of the last item appended to the model.
void PathWork_UpkeepAppend(benchmark::State& state) {
    Upkept upkept;
    Node item = xmlLastElementChild(upkept.model);
    std::vector<Node> added;
    UpkeepRow(
        state, "an item of 9 elements appended", upkept,
        [&](std::size_t, bool upkeep, XPathWork& work) {
            added.push_back(xmlAddChild(upkept.model, xmlDocCopyNode(item, upkept.tree, 1)));
            if (upkeep) upkept.index.Appended(upkept.model, added.back(), work);
        },
        [&] {
            for (Node node : added) {
                xmlUnlinkNode(node);
                xmlFreeNode(node);
            }
            added.clear();
        });
}
BENCHMARK(PathWork_UpkeepAppend)->Iterations(1)->Unit(benchmark::kMillisecond);

// The name of items across the model set, each in turn: the lists and maps
// they are filed in are not all in cache.
void PathWork_UpkeepAttribute(benchmark::State& state) {
    Upkept upkept;
    const std::vector<Node> items = upkept.ShuffledItems();
    std::vector<std::pair<Node, std::string>> original;
    for (Node item : items) {
        xmlChar* name = xmlGetProp(item, BAD_CAST "name");
        original.emplace_back(item, reinterpret_cast<const char*>(name));
        xmlFree(name);
    }
    UpkeepRow(
        state, "an indexed attribute set", upkept,
        [&](std::size_t n, bool upkeep, XPathWork& work) {
            Node item = items[n % items.size()];
            xmlAttr* attribute = xmlSetProp(item, BAD_CAST "name", BAD_CAST(n % 2 ? "a" : "b"));
            if (upkeep) upkept.index.AttributeSet(item, attribute, work);
        },
        [] {});
    // The model's names as they were, for the rows that follow.
    for (const auto& [item, name] : original) xmlSetProp(item, BAD_CAST "name", BAD_CAST name.c_str());
}
BENCHMARK(PathWork_UpkeepAttribute)->Iterations(1)->Unit(benchmark::kMillisecond);

// Items across the model, each replaced in turn by a copy of an item made
// aside (as a replacement copies its source from another document): the
// subtrees taken out, and the lists and maps they are filed in, are not in
// cache.
void PathWork_UpkeepReplace(benchmark::State& state) {
    Upkept upkept;
    const std::vector<Node> items = upkept.ShuffledItems();
    Node source = xmlDocCopyNode(xmlLastElementChild(upkept.model), upkept.tree, 1);
    std::vector<std::pair<Node, Node>> replaced;
    UpkeepRow(
        state, "an item of 9 elements replaced", upkept,
        [&](std::size_t n, bool upkeep, XPathWork& work) {
            Node item = items[n % items.size()];
            Node copy = xmlDocCopyNode(source, upkept.tree, 1);
            xmlReplaceNode(item, copy);
            if (upkeep) upkept.index.Replaced(item, copy, work);
            replaced.emplace_back(item, copy);
        },
        [&] {
            for (auto [item, copy] : replaced) {
                xmlReplaceNode(copy, item);
                xmlFreeNode(copy);
            }
            replaced.clear();
        });
    xmlFreeNode(source);
}
BENCHMARK(PathWork_UpkeepReplace)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
