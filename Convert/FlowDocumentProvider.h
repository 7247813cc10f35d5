#pragma once
// The flow-document provider of a conversion lives with the flow engine.
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"
