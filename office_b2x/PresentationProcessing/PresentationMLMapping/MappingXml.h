/*
 * Holds the namespace strings and the start and end helpers that use them; the constants are
 * inline, so all sources including them share one object, and each StartP or StartA has to be
 * paired with an End.
 */
#pragma once
// The namespaces and element helpers every presentation part writer uses.
#include <string>

#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::PresentationMLMapping::xml {

inline const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline void StartP(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("p", local, kP); }
inline void StartA(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
inline void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

}  // namespace kyv::b2xtranslator::PresentationMLMapping::xml
