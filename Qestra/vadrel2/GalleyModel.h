#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/global/Geometry.h"
#include "Qestra/global/WideChar.h"
#include "Qestra/vadrel2/GlyphEdges.h"

// The records of the galley library: the toolkit and its documents, pages
// with their zones and word lists, word runs, paragraphs, galleys, pictures,
// tables and stories. Records are owned by their page (or document) and
// reached through plain pointers; a page's analysis is discarded as a whole.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct XQTextVisual;
struct XQVisual;
struct Nozzle;
struct KeywordMap;
struct YzvSrep;
struct YzvOutputMap;
struct YzvProgress;
struct YZVDoc;
struct YZVPage;
struct YzvWaitingBoxes;
struct YZVStyle;
struct ParaInfo;
struct Galley;

// Inside run texts: the separator between two fragments' texts and the
// space inferred from a gap. Both count as spaces.
constexpr ichar kFragmentSeparator = 0xE500;
constexpr ichar kInferredSpace = 0xE501;
constexpr uint8_t kNoEntity = 255;
constexpr int kMaxParasPerGalley = 149;
constexpr int kGalleySlots = 150;
constexpr int kMaxNozzles = 40;

// Word-run flags.
enum : uint32_t {
  kRunJoined = 0x10,
  kRunDropCap = 0x8,
  kRunVerticalA = 0x20,
  kRunVerticalB = 0x40,
  kRunIndent = 0x80,
  kRunLineBreak = 0x100,
  kRunParaStart = 0x200,
  kRunLeader = 0x100,
  kRunSpacing = 0x800,
  kRunListItem = 0x1000,
  kRunZoneChange = 0x4000,
  kRunMarkedContent = 0x8000,
  kRunRemoved = 0x10000,
  kRunHeading = 0x20000,
  kRunByline = 0x40000,
  kRunHeadline = 0x80000,
  kRunCaption = 0x100000,
  kRunSplitOff = 0x200000,
  kRunNumberedList = 0x1000000,
  kRunNoLineEnd = 0x2000000,
  kRunProtectedStart = 0x4000000,
  kRunStructure = 0x20000000,
  kRunFootnote = 0x40000000,  // starts with a known superscript marker
};

// Document features, first word.
enum : uint32_t {
  kFeatDehyphenate = 0x1,
  kFeatParaGaps = 0x4,
  kFeatCaptions = 0x10,
  kFeatArticleSorting = 0x20,
  kFeatXYSorting = 0x40,
  kFeatIllustrations = 0x80,
  kFeatRenderText = 0x100,
  kFeatSplitLines = 0x200,
  kFeatRemoveOverprint = 0x400,
  kFeatSpanGalleys = 0x800,
  kFeatGalleyGaps = 0x1000,
  kFeatLayout = 0x2000,
  kFeatLineBreaks = 0x8000,
  kFeatRawMapWords = 0x10000,
  kFeatDropCaps = 0x40000,
  kFeatTabTable = 0x80000,
  kFeatSpeechmarks = 0x100000,
  kFeatCropWhite = 0x200000,
  kFeatCollapseSpaces = 0x400000,
  kFeatSplitWords = 0x1000000,
  kFeatShatter = 0x2000000,
  kFeatFullRenderZone = 0x4000000,
  kFeatNoSorting = 0x20000000,
};
constexpr uint32_t kDefaultFeatures = 0x740401;
constexpr uint32_t kFeat2ListBreaks = 0x1;

// Toolkit parameter indices.
enum ToolkitParam : int {
  kMaxWordsInHeading = 0,
  kMinBuffSize = 1,
  kBigGapRatio = 2,
  kBreakOutLines = 3,
  kBreakOutLen = 4,
  kFontSizeDiff = 5,
  kAngleDiffLimit = 6,
  kSuperScriptSizeRatio = 7,
  kParaFontDiff = 8,
  kTableSpacingFactor = 9,
  kMinFontSize = 10,
  kMinAnalAccuracy = 11,
  kFontSizeGapRatio = 12,
  kPageComplexity = 13,
  kGalleyTolerance = 14,
};

struct ParamRow {
  int index;
  const char* name;
  int32_t value;
};
// The named parameters with their defaults, ending with a null name.
const ParamRow* toolkitParamTable();

// A named content kind with its output macros and font patterns.
struct FontPattern {
  std::string name;  // wildcards allowed
  float size = 0;    // 0 any size
};
struct Entity {
  int32_t id = 0;  // its place in the table plus one: 0 is no entity
  std::string name;
  int32_t level = 0;
  uint8_t heading = 0;  // 1 heading entity, 2 body entity
  uint8_t plain = 0;    // no macros around galleys and paragraphs
  uint8_t chain = 0;    // items of this entity leave their galley chain
  std::u16string begin, end;
  std::vector<FontPattern> fonts;
};

// An output style: event macros (begin, end) for page, galley, paragraph,
// table, row, cell and picture, the line-end text, and its output map.
struct EventPair {
  std::u16string begin, end;
  uint8_t hasItem = 0;
};
// A markup pair: begin and end texts, nested by level (lower outside).
struct MarkupPair {
  std::u16string begin, end;
  int32_t level = 0;
};
// Markup indices of the character classes.
enum MarkupIndex : int {
  kMarkupBold = 0,
  kMarkupItalic = 1,
  kMarkupMono = 2,
  kMarkupSerif = 3,
  kMarkupSans = 4,
  kMarkupSuper = 5,
  kMarkupSub = 6,
  kMarkupHighlight = 7,
  kMarkupCount = 8,
};
struct YZVStyle {
  std::string name;
  // Character markup: the class pairs, the size-band pairs (band 1 the
  // largest text), and the state of what is open.
  std::array<MarkupPair, kMarkupCount> markups{};
  std::vector<MarkupPair> bands;
  int32_t normalBand = 0;
  uint8_t writeMarkup = 0;
  uint32_t openBits = 0;
  int32_t openBand = 0;
  int32_t openFont = -1;
  std::array<EventPair, 23> events{};
  std::u16string lineEnd;
  uint8_t sectionOutput = 1;
  uint32_t resetMask = 0;
  uint8_t resetMode = 1;  // 1: a reset of the output state closes the open character markup
  uint8_t lineSnap = 0;
  int32_t extraGapLines = 0;
  YzvOutputMap* map = nullptr;  // borrowed
  // "HREF MARKUP" around text under a link: [0] for most links, [1] for
  // kinds 3 and 5, [2] for kind 4 (a link inside the document). The anchor
  // is written before an item that a target points at.
  std::array<MarkupPair, 3> linkMarkups{};
  MarkupPair anchorMarkup;
};

// A page template: a numbered list of items, each naming an entity by its
// index. The active flags are cleared before galleys are written.
struct ProformaItem {
  int32_t id = 0;
  int32_t word = 0;
  int32_t active = 0;
};
struct Proforma {
  std::string name, description, source;
  std::vector<ProformaItem> items;
};
constexpr size_t kMaxProformas = 50;

// A named rectangle with the pages it stands on (zone, order and image
// boxes). A range covers page p when start <= p <= end; a start of
// kNamedBoxLast is the last page, an end of kNamedBoxLast or more the page
// count.
constexpr int32_t kNamedBoxLast = 1000000;
constexpr size_t kMaxNamedBoxRanges = 50;
struct NamedBox {
  std::string name;
  YzvRect rect{};
  std::vector<std::pair<int32_t, int32_t>> ranges;  // at most kMaxNamedBoxRanges
  int32_t value = 0;
};

struct Toolkit {
  std::vector<std::unique_ptr<Entity>> entities;
  std::vector<std::unique_ptr<Proforma>> proformas;  // at most kMaxProformas
  int32_t currentProforma = -1;
  std::vector<YZVDoc*> documents;
  std::vector<std::pair<std::string, KeywordMap*>> maps;
  std::array<int32_t, 20> params{};
  std::array<uint8_t, 32> switches{};
  std::vector<Galley*> outputGalleys;
  YZVDoc* currentDoc = nullptr;
  YZVStyle* currentStyle = nullptr;
  YzvSrep* macros = nullptr;
  std::array<Nozzle*, kMaxNozzles> nozzles{};
  int32_t nozzleTop = -1;
  YzvProgress* progress = nullptr;
  std::vector<std::string> wordList;  // sorted, lower case
  int (*wordCheck)(const ichar* word, void* data) = nullptr;
  void* wordCheckData = nullptr;
  int32_t wordListMode = 0;
  int32_t highlightCount = 0;
  std::unique_ptr<YZVStyle> plainStyle;
  YzvOutputMap* plainMap = nullptr;
  int32_t targetIdCounter = 0;  // page target ids, unique for the toolkit's lifetime
  std::vector<NamedBox> namedBoxes;  // each new document starts with these
  // Names handed to the toolkit, in order.
  std::vector<std::string> names;
};

// Creates the toolkit with the parameter defaults, the six entities, a
// "WordMap" and the plain-text style; a preference file (may be empty)
// overrides parameters by name. Null after a report.
Toolkit* toolkitCreate(const char* config_path);
void toolkitFree(Toolkit* toolkit);
// Inline: the word-run passes read parameters for every fragment.
inline int32_t toolkitGetParam(const Toolkit* t, int n) {
  return t && n >= 0 && n < int(t->params.size()) ? t->params[size_t(n)] : 0;
}
void toolkitSetParam(Toolkit* toolkit, int n, int32_t value);
uint8_t toolkitGetSwitch(const Toolkit* toolkit, int n);
void toolkitSetSwitch(Toolkit* toolkit, int n, uint8_t value);
int toolkitFindEntity(const Toolkit* toolkit, const char* name);
// 0 and the entity's level; 19 "Entity id out of range" for a bad index.
int entityLevel(const Toolkit* toolkit, int index, int32_t* level);
// The item list of proforma `number`; null after code 19 "Invalid proforma
// id" for a number outside the table.
std::vector<ProformaItem>* proformaItems(Toolkit* toolkit, int32_t number);
ProformaItem* proformaFindItem(std::vector<ProformaItem>* items, int32_t id);
// The id of the first entity of that name; 0 when none.
int32_t entityIdByName(const Toolkit* toolkit, const char* name);
// 0 and the entity's start and end texts; 19 "Entity id out of range".
int entityTexts(const Toolkit* toolkit, int index, const std::u16string** start, const std::u16string** end);
// The entity's name; null after 19 "Entity id out of range".
const char* entityName(const Toolkit* toolkit, int index);
// 0 for no entity (255), else the entity's chain flag.
int32_t entityChainFlag(const Toolkit* toolkit, int index);
// 1 for no entity (255), else whether output leaves out its texts.
int32_t entityPlain(const Toolkit* toolkit, int index);
bool entityHasLevel(const Toolkit* toolkit, int index);
// "Text" or a name holding "body"; "byline"; "head" (any case).
bool entityIsBody(const Toolkit* toolkit, int index);
bool entityIsByline(const Toolkit* toolkit, int index);
bool entityIsHead(const Toolkit* toolkit, int index);
// The first box named `name` (null: any named box) whose ranges cover the
// page; its rectangle and value go out when asked. Null when none.
const NamedBox* findNamedBox(const std::vector<NamedBox>& chain, const char* name, int32_t page_index,
                             int32_t page_count, YzvRect* rect, int32_t* value);
void proformaClearActive(std::vector<ProformaItem>* items);
// Adds a proforma of the named entities (unknown names are skipped); its
// number, or -1 when the table is full.
int32_t toolkitAddProforma(Toolkit* toolkit, const std::string& name, const std::vector<std::string>& entities);
KeywordMap* toolkitFindMap(const Toolkit* toolkit, const char* name);
int toolkitPushNozzle(Toolkit* toolkit, Nozzle* nozzle);
int toolkitPopNozzle(Toolkit* toolkit);
// Keeps a copy of the name; 0, or 24 for a null toolkit or name.
int toolkitAddName(Toolkit* toolkit, const char* name);
YZVStyle* toolkitGetCurrentStyle(const Toolkit* toolkit);
void toolkitSetCurrentStyle(Toolkit* toolkit, YZVStyle* style);
// The option word of the toolkit's macro context.
void toolkitSetMacroFlags(Toolkit* toolkit, uint32_t flags);

// ---- Page model ----

struct TextFragment {
  // A page's word list is made and dropped as a whole, thousands of
  // fragments at a time: they are carved from shared blocks, and a block
  // goes back once the last of its fragments is gone.
  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;
  // Four cache lines: the strings, then what the walks over a page's
  // fragments read, then the edges and the quad, asked of few fragments.
  // Dropping a word list reads the first and the third line only: what
  // owns memory is there.
  std::u16string text;
  std::string fontName;
  YzvRect rect{};
  float fontSize = 0;
  int32_t colour = 0;
  int32_t order = 0;  // place in the engine's content
  int32_t marker = -1;  // index in the document's superscript-marker table
  XQTextVisual* element = nullptr;
  PDF::YzvFont* font = nullptr;
  uint16_t lastGlyph = 0;
  uint8_t kind = 0;
  uint8_t entity = kNoEntity;
  uint8_t mark = 0;
  uint8_t spaceFollows = 0;
  uint8_t joined = 0;
  uint8_t overprinted = 0;
  uint8_t bold = 0;
  GlyphEdges glyphLeft, glyphRight;  // per unit of text, page x
  YzvQuad quad{};
};

struct WordRun {
  ParaInfo* owner = nullptr;
  YZVPage* page = nullptr;
  uint8_t headingLevel = 0;
  // A column of vertical writing holding glyphs of a font across set
  // upright in it (WordRuns.cpp).
  uint8_t uprightCells = 0;
  uint32_t flags = 0;
  YzvQuad quad{};
  std::u16string text;
  std::vector<TextFragment*> fragments;
  std::vector<float> offsets;
  std::vector<uint8_t> kinds;
  std::vector<float> gaps;
  float runFontSize = 0;
  std::string runFontName;
  float curFontSize = 0;
  std::string curFontName;
  float advance = 0;
  WordRun* next = nullptr;
  // The largest font size of fragments[0, sizeCovers), sizeLast the last of
  // them: the script test each fragment offered to the run makes reads on
  // from there, not over the whole run again.
  mutable float largestSize = 0;
  mutable size_t sizeCovers = 0;
  mutable const TextFragment* sizeLast = nullptr;
  int32_t FragmentCount() const { return int32_t(fragments.size()); }
};

// Display items: galleys (1), pictures (2), tables (3), paragraphs (4).
enum DItemKind : int32_t { kItemGalley = 1, kItemPicture = 2, kItemTable = 3, kItemPara = 4 };
struct DItem {
  uint32_t flags = 0;
  int32_t kind = 0;
  int32_t entity = kNoEntity;
  uint8_t entityFixed = 0;
  uint8_t written = 0;
  YzvRect rect{};
  int32_t zone = 0;
  YZVPage* page = nullptr;
};

struct ParaInfo {
  DItem item;
  ParaInfo* next = nullptr;
  WordRun* firstRun = nullptr;
};

struct TableCell;
struct Galley {
  DItem item;
  int32_t index = 0;
  int32_t paraCount = 0;
  std::array<WordRun*, kGalleySlots> paras{};
  Galley* chainNext = nullptr;
  Galley* chainPrev = nullptr;
  int32_t story = -1;
  int32_t visited = 0;
  int32_t order = 0;
  int32_t markedContent = 0;
  TableCell* cell = nullptr;
  int32_t captionOf = -1;  // picture index when this galley is a caption
  // The headline galleys above it, farthest first, and the last of them
  // it still claims (-1 none).
  std::array<Galley*, 10> headlines{};
  int32_t headlineCount = 0;
  int32_t headlineIndex = -1;
};

// One caption of a picture: position code 1 left, 2 right, 4 over its upper
// part, 8 below, 16 inside; 0x20 added when inherited.
struct CaptionEntry {
  Galley* galley = nullptr;
  float score = 0;
  uint8_t code = 0;
};

struct PictureInfo {
  DItem item;
  XQVisual* element = nullptr;
  int32_t areaKind = 0;  // 2 or 6 for a render area, 0 for an image
  int32_t imageNumber = 0;
  int32_t value = 0;
  int32_t order = 0;
  int32_t pictureNumber = 0;  // its place in the page's sorted list
  int32_t identifier = 0;     // the page's running number at creation
  int32_t pixelWidth = 0, pixelHeight = 0;  // -1 when the image does not say
  int32_t displayWidth = 1, displayHeight = 1;  // points, at least 1
  uint8_t flippedVertically = 0, flippedHorizontally = 0;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  YzvRect imageRect{};    // the unit square through the image matrix
  YzvRect visibleRect{};  // image rect within the page and the clip
  // The captions it owns, best first: at most two of its own, or one
  // inherited. `caption` is the first of them.
  std::vector<CaptionEntry> captions;
  Galley* caption = nullptr;
  uint8_t captionCode = 0;
};

struct TableCell {
  YzvRect rect{};
  int32_t row = 0, column = 0, rowSpan = 1, colSpan = 1;
  void* structElement = nullptr;
  std::vector<Galley*> items;
};
struct Table {
  DItem item;
  int32_t rows = 0, columns = 0;
  std::vector<TableCell> cells;
  void* structElement = nullptr;
};

struct Story {
  std::vector<Galley*> members;
  Galley* headline = nullptr;
  // Member lists of article mode, each entry followed along its chain:
  // the area, headlines (10), the byline, break-outs (9), pictures (20)
  // and further galleys of proforma-listed entities (50).
  YzvRect rect{};
  std::vector<Galley*> headlines;
  Galley* byline = nullptr;
  std::vector<Galley*> breakOuts;
  std::vector<PictureInfo*> pictures;
  std::vector<Galley*> others;
};

// A horizontal or vertical rule taken from the page's paths. `painted` is
// the place of its path in the page's paint order (the last, for a rule
// drawn twice): only fills painted later can cover it.
struct Rule {
  YzvRect rect{};
  uint8_t vertical = 0;
  int32_t painted = INT32_MAX;
};

// A vertical line of the engine page's line list: its two ends and the
// index of its first point there. Dismissing it moves that point far off
// in the engine's list, which outlasts the analysis and its re-scans.
struct PageLine {
  YzvPoint a{}, b{};
  int32_t point = 0;
  float left = 0, right = 0;  // the smaller and the larger x of the two ends
  int32_t painted = INT32_MAX;  // as a rule's
};

// The opaque fills painted over the page's rules and drawn lines, as their
// outlines: a rule does not part text where a fill painted after it holds
// the text on both sides. A fill's shapes are its own outline and those of
// the clips it is painted in; each shape is a run of edges (x0, y0, x1, y1).
struct CoverShape {
  uint32_t first = 0, count = 0;
  uint8_t evenOdd = 0;
};
struct CoverFill {
  YzvRect box{};
  int32_t painted = 0;
  uint32_t firstShape = 0, shapeCount = 0;
};
struct RuleCovers {
  std::vector<CoverFill> fills;
  std::vector<CoverShape> shapes;
  std::vector<float> edges;
  // Edge tests left to the page's crossing tests: past them, rules part
  // text as drawn.
  mutable int64_t budget = 0;
  void clear() {
    fills.clear();
    shapes.clear();
    edges.clear();
    budget = 0;
  }
};

struct FieldFrame {
  YzvRect rect{};
  uint8_t widget = 0;  // a form field's widget, else a drawn box
};

// Zone kinds: 0x1 made from a synthetic zone; 0x2 and 0x20 containers (a
// 0x20 zone is never removed and needs only half cover); 0x8 preferred;
// 0x10 with 0x1 kept by straddle pruning.
enum ZoneKind : int32_t {
  kZoneSynthetic = 0x1,
  kZoneContainer = 0x2,
  kZonePreferred = 0x8,
  kZoneKeep = 0x10,
  kZoneFixed = 0x20,
};
struct PageZone {
  YzvRect rect{};
  int32_t number = 0;
  int32_t kind = 0;
  int32_t suppressed = 0;  // nonzero: left out of output
};
struct DeadZone {
  int32_t number = 0;
  YzvRect rect{};
};

struct GalleyInfo {
  std::vector<Galley*> galleys;
};

struct YZVPage {
  YZVDoc* doc = nullptr;
  int32_t number = 0;
  int32_t refs = 0;
  XQPage* engine = nullptr;
  YzvRect box{};
  int32_t rotate = 0;
  // Word list: fragments in content order.
  std::vector<std::unique_ptr<TextFragment>> words;
  // The text objects the word list left out as copies drawn over others it
  // kept (a glyph drawn twice to look bold): each kept object, then its
  // copy. They live and go with the list.
  std::vector<std::pair<XQTextVisual*, XQTextVisual*>> overprintCopies;
  // Owned records of the analysis.
  std::vector<std::unique_ptr<WordRun>> runPool;
  std::vector<std::unique_ptr<ParaInfo>> paraPool;
  std::vector<std::unique_ptr<Galley>> galleyPool;
  WordRun head;
  WordRun* current = nullptr;
  int32_t runCount = 0;
  ParaInfo* paragraphs = nullptr;
  int32_t paraCount = 0;
  GalleyInfo info;
  std::vector<std::unique_ptr<PictureInfo>> pictures;
  int32_t nextPictureNumber = 0;
  std::vector<std::unique_ptr<Table>> tables;
  std::vector<Story> stories;
  std::vector<Rule> rules;
  // Rules dropped as frame corners: they separate nothing, but a table's
  // grid is drawn with them.
  std::vector<Rule> cornerRules;
  // The engine page's vertical lines, by their left x.
  std::vector<PageLine> pageLines;
  RuleCovers ruleCovers;
  // The boxes text stands in as a form's labels do: the rectangles of the
  // page's shown form field widgets and its stroked rectangles (a button
  // drawn as a box, a cell outlined on its own), by their left x.
  std::vector<FieldFrame> fieldFrames;
  // Zones oldest first (the newest is at the back); a new zone's number is
  // the counter's low 16 bits plus 1, and the counter grows for refused
  // zones too.
  std::vector<PageZone> zones;
  std::vector<PageZone> syntheticZones;
  int32_t zoneCounter = 0;
  // Text inside a dead zone is never collected; render areas of a document
  // with "Remove Rendered Text" add theirs, and they last across analyses.
  std::vector<DeadZone> deadZones;
  std::vector<std::unique_ptr<PictureInfo>> renderAreas;
  uint8_t dropCapCheck = 0;
  uint8_t dropCapPending = 0;
  YzvRect dropCapRect{};
  uint8_t rescan = 0;
  uint8_t analysed = 0;
  int32_t rescans = 0;
  // The spacing bands (by their size) in which a list of this page fell
  // apart: its re-scan reads their lines at twice the band's typical
  // spacing. The page's own: a contents page read first must not join the
  // paragraphs of every later page set at that size.
  std::vector<float> widenedBands;
  float bodySize = 0;
  YzvRect textArea{};
  TableCell* currentCell = nullptr;
  TableCell* nextCell = nullptr;
  void* currentStruct = nullptr;
  // Above 0.5 when the page has pictures that captions may belong to:
  // galleys then join only text of a like width.
  float captionConfidence = 0;
  int32_t columnVerdict = 0;  // 0 unknown, 1 one column, 2 several
  std::string pictureWarning;
  // The engine text boxes Begin Edit made, in galley order; they live in
  // the engine page and outlast a reset of the analysis.
  std::vector<XQVisual*> textBoxes;
  // Boxes of textBoxes whose paragraphs are read only when something first
  // moves or edits them (yzvFinishWaitingBoxes); null when none waits.
  std::shared_ptr<YzvWaitingBoxes> waitingBoxes;
  uint8_t edited = 0;
  // Fragments held back while the runs are collected (they line up with
  // text collected earlier), placed once the galleys exist; the budget
  // bounds the comparisons that decide it.
  std::vector<TextFragment*> leftovers;
  int64_t leftoverBudget = 0;
  // The line a closing blank of the line above came in the middle of,
  // until the next fragment is placed.
  const WordRun* interruptedLine = nullptr;
  // The place in `words` of the fragment being collected: the split test
  // reads the rest of its line from there.
  size_t collectAt = SIZE_MAX;
  // Fragments read so far by the tests for a note at a column's foot.
  int64_t noteScanBudget = 0;
  // The zone of the rectangle the run tests asked last while the text is
  // collected (the zones stand then): a fragment's is asked as it comes and
  // again as the run's last one.
  // A page whose zones are all its own (number 0) has every rectangle in
  // zone 0: allOwn says so of the zones as they were counted (zoneCount).
  struct ZoneAsked {
    YzvRect rect{};
    int32_t zone = 0;
    uint8_t known = 0;
    uint8_t allOwn = 0;
    size_t zoneCount = 0;
  } zoneAsked;
  // The galley whose text was written last: the gap lines before the next
  // one are measured from it.
  Galley* outputGalley = nullptr;
  // The frames of the galleys an earlier session wrote on the page, by the
  // number their mark gives (empty: none recorded), read from the
  // document's records once per analysis: the line and galley tests ask
  // them of many fragments.
  std::unordered_map<int32_t, YzvRect> writtenFrames;
  // The numbers of those galleys whose text carries the break marks the
  // engine writes (a forced line or paragraph end marked on the text after
  // it), found as the page's text is collected.
  std::vector<int32_t> breakMarkedBoxes;
  // The engine page's change count when the page was last analysed
  // through yzvPageAnalyse (-1 never).
  int32_t analysisStamp = -1;
  // The word list was built for a render or a plain-text read, without the
  // analysis' filters: it goes when that caller is done, so that the next
  // analysis builds its own.
  uint8_t renderWordList = 0;
};

// A place in a page that output writes an anchor for.
enum PageTargetKind : uint8_t { kTargetPage = 1, kTargetPosition = 2, kTargetBookmark = 3 };
struct PageTarget {
  int32_t id = 0;
  int32_t taken = 0;
  uint8_t spare = 0;
  uint8_t kind = 0;
  YzvRect rect{};
};
// A link annotation's area on a page. Kind 1 a web address, 4 a place in
// the document (words: target page and target id; text: the target id).
enum LinkKind : int32_t { kLinkUri = 1, kLinkGoTo = 4 };
struct LinkSource {
  int32_t words[2] = {0, 0};
  int32_t kind = 0;
  YzvRect rect{};
  std::u16string text;
};

struct YZVDoc {
  XQDoc* engine = nullptr;
  std::string fileName;
  int32_t ownsEngine = 0;
  std::vector<YZVPage*> pageMap;
  std::vector<uint8_t> scanned;
  int32_t pageCount = 0;
  int32_t currentPage = -1;
  uint32_t features = kDefaultFeatures;
  uint32_t features2 = 3;
  float defaultFontSize = 4.0f;
  uint8_t tagged = 0;
  uint8_t zoneAssignment = 1;
  // Graphics options: 0x1 boxes drawn on the page become synthetic zones,
  // 0x2 vertical and 0x4 horizontal rules are collected.
  uint8_t graphicsOptions = 6;
  // The marked content that the galley being collected follows (tagged
  // documents; 0 for none).
  int32_t currentMarkedContent = 0;
  Toolkit* toolkit = nullptr;
  std::vector<NamedBox> namedBoxes;  // the toolkit's, copied when the document is made
  // The structure tree's tables, read once for all pages (Tables.cpp).
  std::shared_ptr<void> structTables;
  // Font statistics: text units per (font name, size), the body size and
  // the heading sizes above it.
  struct FontStat {
    std::string name;  // without a subset tag: subsets of one face count as one font
    float size;
    int64_t units;
    int32_t level;
    uint8_t bold;
    PDF::YzvFont* font = nullptr;  // the engine font first seen with this name and size
    uint8_t superscript = 0;  // seen raised above a line's baseline
    uint8_t caption = 0;      // seen in a picture caption
    uint8_t excluded = 0;     // found to be no heading: the ranking stops at it
    double sum = 0;           // the widths of the galleys set in it, and their count
    uint32_t count = 0;
  };
  std::vector<FontStat> fontStats;
  // Line spacings seen per font size, as multiples of the size to one
  // decimal, and the typical ratio taken from them.
  struct SpacingEntry {
    float size = 0;
    std::vector<float> values;
    std::vector<int32_t> counts;
    float ratio = 1.2f;
  };
  std::vector<SpacingEntry> spacing;
  // The entries' indices by size, so a lookup is no scan of the whole table
  // (rebuilt when it no longer matches the table, e.g. after a clear).
  std::multimap<float, int32_t> spacingIndex;
  // Texts seen as superscripts, each with a use count; an entry keeps its index.
  struct TextCount {
    int32_t count = 0;
    std::u16string text;
  };
  std::vector<TextCount> superscriptMarkers;
  std::unordered_map<std::u16string, int32_t> superscriptMarkerIndex;  // text -> index
  // Distinct text styles of the analysed pages: (font index, colour, class bits).
  struct StyleEntry {
    int32_t font;
    int32_t colour;
    uint32_t bits;
  };
  std::vector<StyleEntry> styleXref;
  // Bookmarks made from heading paragraphs, in creation order.
  struct SyntheticBookmark {
    int32_t level;
    std::u16string text;  // at most 79 units
    YzvRect rect;
    int32_t page;
  };
  std::vector<SyntheticBookmark> bookmarks;
  float bodySize = 0;
  int32_t confidence = 100;  // the last analysis confidence below the toolkit's floor
  int32_t statsPages = 0;
  int64_t fontScans = 0;  // pages the font scan has walked, for the re-scan tests
  int32_t imageNumber = 0;  // running number of images and render areas, modulo 1,000,000
  // Per page, newest first: the targets ("HyperDest Array") and the link
  // sources ("HyperSrc Array"); the link fields of the link being written,
  // and the target last taken for output (-1 none).
  std::vector<std::vector<std::unique_ptr<PageTarget>>> hyperDests;
  std::vector<std::vector<std::unique_ptr<LinkSource>>> hyperSrcs;
  uint8_t linksLoaded = 0;
  int32_t linkSwitch = 0;  // -1 writes no link markup
  int32_t currentLinkWords[2] = {0, 0};
  std::u16string currentLinkText;
  int32_t currentTargetPage = -1;
  int32_t currentTargetId = -1;
};

YZVDoc* yzvDocCreateOver(Toolkit* toolkit, const char* file_name, XQDoc* engine, uint32_t features);
YZVDoc* yzvDocCreate(Toolkit* toolkit, const char* file_name, uint32_t features);
void yzvDocFree(YZVDoc* doc);
YZVPage* yzvDocGetPage(YZVDoc* doc, int n);
void yzvPageRelease(YZVPage* page);
int32_t yzvDocPageCount(const YZVDoc* doc);
void yzvDocSetFeatures(YZVDoc* doc, uint32_t features, uint32_t features2);
uint32_t yzvDocDefaultFeatures();
// Either output may be null.
void yzvDocGetFeatures(const YZVDoc* doc, uint32_t* features, uint32_t* features2);
bool yzvDocTestFeatures2(const YZVDoc* doc, uint32_t bits);
bool yzvDocPageLoaded(const YZVDoc* doc, int n);
// Page records alive on this thread, over every document, and the most
// alive at once since yzvPageModelsResetPeak (which starts it at the count
// alive now).
int64_t yzvPageModelsLive();
int64_t yzvPageModelsPeak();
void yzvPageModelsResetPeak();
void yzvDocSetCurrentPage(YZVDoc* doc, int n);
// Nothing when either is null.
void yzvDocSetFileName(YZVDoc* doc, const char* name);
void yzvDocSetZoneAssignment(YZVDoc* doc, int on);
void toolkitSetCurrentDoc(Toolkit* toolkit, YZVDoc* doc);
YzvProgress* toolkitGetProgress(const Toolkit* toolkit);

}  // namespace kyv::Qestra
