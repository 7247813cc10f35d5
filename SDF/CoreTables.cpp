#include "SDF/CoreTables.h"

#include <string>

#include "SDF/Name.h"
#include "SDF/NameEnumTable.h"

namespace kyv {
namespace SDF {

const NameEnumTable& CoreTables::ActionTypes() {
  static const NameEnumTable table(
      {{0, "GoTo"},        {1, "GoToR"},      {2, "GoToE"},           {3, "Launch"},
       {4, "Thread"},      {5, "URI"},        {6, "Sound"},           {7, "Movie"},
       {8, "Hide"},        {9, "Named"},      {10, "SubmitForm"},     {11, "ResetForm"},
       {12, "ImportData"}, {13, "JavaScript"}, {14, "SetOCGState"},   {15, "Rendition"},
       {16, "Trans"},      {17, "GoTo3DView"}, {18, "RichMediaExecute"}, {19, "GoToDp"},
       {20, "Unknown"}},
      20);
  return table;
}

const NameEnumTable& CoreTables::AnnotTypes() {
  static const NameEnumTable table(
      {{0, "Text"},         {1, "Link"},       {2, "FreeText"},        {3, "Line"},
       {4, "Square"},       {5, "Circle"},     {6, "Polygon"},         {7, "PolyLine"},
       {8, "Highlight"},    {9, "Underline"},  {10, "Squiggly"},       {11, "StrikeOut"},
       {12, "Stamp"},       {13, "Caret"},     {14, "Ink"},            {15, "Popup"},
       {16, "FileAttachment"}, {17, "Sound"},  {18, "Movie"},          {19, "Widget"},
       {20, "Screen"},      {21, "PrinterMark"}, {22, "TrapNet"},      {23, "Watermark"},
       {24, "3D"},          {25, "Redact"},    {26, "Projection"},     {27, "RichMedia"},
       {28, "Unknown"}},
      28);
  return table;
}

const NameEnumTable& CoreTables::StampIcons() {
  static const NameEnumTable table(
      {{0, "Approved"},     {1, "Experimental"}, {2, "NotApproved"},
       {3, "AsIs"},         {4, "Expired"},      {5, "NotForPublicRelease"},
       {6, "Confidential"}, {7, "Final"},        {8, "Sold"},
       {9, "Departmental"}, {10, "ForComment"},  {11, "TopSecret"},
       {12, "ForPublicRelease"}, {13, "Draft"},  {14, "Unknown"}},
      14);
  return table;
}

const NameEnumTable& CoreTables::TextIcons() {
  static const NameEnumTable table({{0, "Comment"},
                                    {1, "Key"},
                                    {2, "Help"},
                                    {3, "NewParagraph"},
                                    {4, "Paragraph"},
                                    {5, "Insert"},
                                    {6, "Note"},
                                    {7, "Check"},
                                    {8, "Unknown"}},
                                   8);
  return table;
}

const NameEnumTable& CoreTables::FileAttachmentIcons() {
  static const NameEnumTable table(
      {{0, "Graph"}, {1, "PushPin"}, {2, "Paperclip"}, {3, "Tag"}, {4, "Unknown"}}, 4);
  return table;
}

const NameEnumTable& CoreTables::LineEndings() {
  static const NameEnumTable table({{0, "Square"},
                                    {1, "Circle"},
                                    {2, "Diamond"},
                                    {3, "OpenArrow"},
                                    {4, "ClosedArrow"},
                                    {9, "None"},
                                    {5, "Butt"},
                                    {6, "ROpenArrow"},
                                    {7, "RClosedArrow"},
                                    {8, "Slash"},
                                    {10, "Unknown"}},
                                   10);
  return table;
}

const NameEnumTable& CoreTables::FieldTypes() {
  static const NameEnumTable table({{0, "Button"},
                                    {1, "CheckBox"},
                                    {2, "RadioButton"},
                                    {3, "TextField"},
                                    {4, "Choice"},
                                    {5, "Signature"},
                                    {6, "Unknown"}},
                                   6);
  return table;
}

const NameEnumTable& CoreTables::ToolModes() {
  static const NameEnumTable table(
      {{0, "Custom tool"},        {1, "Pan"},
       {2, "Text Select by Rectangle"}, {3, "Text Select by Structure"},
       {4, "Zoom In"},            {5, "Zoom Out"},
       {7, "Line"},               {9, "Rectangle"},
       {10, "Oval"},              {8, "Arrow"},
       {11, "Freehand Drawing"},  {6, "Annotation Edit"},
       {12, "Note"},              {13, "Stamp"},
       {14, "Highlight"},         {15, "Underline"},
       {16, "Cross out"},         {17, "Squiggly Underline"},
       {19, "Callout Text Box"},  {18, "Text Box"},
       {20, "Polygon"},           {21, "Polyline"},
       {22, "File Attachment"},   {23, "Sound"},
       {24, "Movie"},             {25, "Caret"},
       {26, "Redaction"},         {27, "Text Field"},
       {28, "Check Box"},         {29, "Radio Button"},
       {30, "List Box"},          {31, "Combo Box"},
       {32, "Button"},            {33, "Link"},
       {34, "Typewriter"},        {35, "SignatureWidget"}},
      -1);
  return table;
}

const std::map<Int32, Int32>& CoreTables::ConformanceCodeMap() {
  static const std::map<Int32, Int32> map = {
      {10, -1001},          {11, -1002},          {12, -1003},     {723, -1004},
      {321, -1721201},      {322, -1721202},      {323, -1721203}, {324, -1721204},
      {325, -1721205},      {326, -1721206},      {327, -1721207}, {331, -17213101},
      {341, -17214101},     {62116, -1721702},    {841, -17229},
  };
  return map;
}

const Name& CoreTables::RecentlyUsedName() {
  static const Name name("RecentlyUsed");
  return name;
}

const std::vector<const char16_t*>& CoreTables::OCRLanguages() {
  static const std::vector<const char16_t*> languages = {u"eng", u"deu", u"fra",
                                                         u"ita", u"rus", u"spa"};
  return languages;
}

const std::set<std::u16string>& CoreTables::OCRDefaultLanguages() {
  static const std::set<std::u16string> languages = {u"eng", u"deu", u"fra", u"ita", u"spa"};
  return languages;
}

}  // namespace SDF
}  // namespace kyv
