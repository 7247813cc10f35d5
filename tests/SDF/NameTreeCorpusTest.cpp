// Real files: every name and number tree of the corpus (the catalog's Names
// trees, PageLabels, the structure ParentTree). Each key found by walking the
// leaves must be found again by lookup. Files whose trees break the rules are
// listed with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/UString.h"
#include "SDF/DocImpl.h"
#include "SDF/DocSecurity.h"
#include "SDF/NNTreeIterator.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace SDF {
namespace {

// One tree to check. root is borrowed from the document and is valid only while that document
// lives; names selects string keys under Names (true) or number keys under Nums (false).
struct Tree {
  std::string where;
  Obj* root;
  bool names;
};

std::vector<Tree> TreesOf(SDFDoc& doc) {
  std::vector<Tree> trees;
  Obj* trailer = doc.GetTrailer();
  Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  if (!root || !root->IsDict()) return trees;
  if (Obj* names = root->FindObj("Names"); names && names->IsDict()) {
    for (auto it = names->DictBegin(); it != names->DictEnd(); ++it) {
      // Entries of the Names dictionary that are not dictionaries can't be tree roots and are
      // passed over.
      if (it->second && it->second->IsDict()) {
        trees.push_back({std::string("Names/") + it->first->GetName(), it->second, true});
      }
    }
  }
  if (Obj* labels = root->FindObj("PageLabels"); labels && labels->IsDict()) {
    trees.push_back({"PageLabels", labels, false});
  }
  if (Obj* structure = root->FindObj("StructTreeRoot"); structure && structure->IsDict()) {
    if (Obj* parents = structure->FindObj("ParentTree"); parents && parents->IsDict()) {
      trees.push_back({"StructTreeRoot/ParentTree", parents, false});
    }
  }
  return trees;
}

// The keys of every leaf, in walk order, with whether their value is Null.
// The walk has its own stack and visited set: real trees may loop.
void WalkLeaves(Obj* root, bool names, std::vector<std::pair<Obj*, bool>>& keys,
                std::string& problem) {
  const char* array_name = names ? "Names" : "Nums";
  std::vector<std::pair<Obj*, size_t>> stack{{root, 0}};
  std::set<const Obj*> visited;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    // Nodes are identified by what GetDirect returns, so two Kids entries leading to one
    // dictionary count as the same node.
    const Obj* direct = node ? node->GetDirect(true) : nullptr;
    if (!direct || !direct->IsDict()) continue;
    // Not descending a second time is what ends the walk on a cycle. The nodes still on the stack
    // are walked as usual.
    if (!visited.insert(direct).second) {
      problem = "a node is reached twice";
      continue;
    }
    // Uses the lookup's own limit, since keys below that depth could not be found anyway.
    if (depth >= NTreeNode::kMaxDepth) {
      problem = "deeper than the lookup goes";
      continue;
    }
    if (Obj* kids = node->FindObj("Kids"); kids && kids->IsArray()) {
      // Pushed from last to first, because the stack hands back the newest entry first and the
      // keys should come out in file order.
      for (int i = kids->Size() - 1; i >= 0; --i) stack.push_back({kids->GetAt(i), depth + 1});
      continue;
    }
    Obj* array = node->FindObj(array_name);
    if (!array || !array->IsArray()) continue;
    // A last key without a value is dropped: with five elements only the pairs at 0 and 2 are
    // read.
    for (int i = 0; i + 1 < array->Size(); i += 2) {
      Obj* key = array->GetAt(i);
      // Keys of the wrong type for this kind of tree are left out and so never looked up.
      if (key && (names ? key->IsString() : key->IsNumber())) {
        keys.push_back({key, array->GetAt(i + 1)->IsNull()});
      }
    }
  }
}

TEST(NameTreeCorpusTest, EveryKeyFoundByWalkingIsFoundByLookup) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  int files = 0, trees = 0, keys_checked = 0;
  std::vector<std::string> failures;
  for (const auto& row : rows) {
    std::ifstream in(row.Path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Declared after bytes, so the document is destroyed first and its source buffer is still
    // there at that point.
    RefPtr<SDFDoc> doc;
    try {
      doc = new SDFDoc(bytes.data(), UInt32(bytes.size()));
      bool initialised = false;
      DocImpl& impl = *doc->GetImpl();
      // If this first attempt returns false, the password from the manifest is tried. A file that
      // neither opens is skipped and not counted in files.
      if (!DocSecurity::InitSecurityHandler(impl, initialised, nullptr, true)) {
        const std::string password = row.KnownPassword();
        if (password.empty() ||
            !DocSecurity::InitStdSecurityHandler(impl, initialised,
                                                 UString(StringRef(password.c_str())))) {
          continue;
        }
      }
    } catch (const Common::Exception&) {
      continue;  // files the reader refuses are the reader's tests' business
    }
    ++files;
    std::vector<Tree> found;
    // From here on an exception is a failure of the file, unlike one thrown while opening it.
    try {
      found = TreesOf(*doc);
    } catch (const Common::Exception& e) {
      failures.push_back(row.file + ": catalog: " + e.GetMessage());
      continue;
    }
    for (const Tree& tree : found) {
      ++trees;
      std::vector<std::pair<Obj*, bool>> keys;
      std::string problem;
      // Keys gathered before an exception stay in the vector and are still looked up below.
      try {
        WalkLeaves(tree.root, tree.names, keys, problem);
      } catch (const Common::Exception& e) {
        problem = e.GetMessage();
      }
      if (!problem.empty()) failures.push_back(row.file + " " + tree.where + ": " + problem);
      for (const auto& [key, null_value] : keys) {
        ++keys_checked;
        std::string reason;
        try {
          // Each key gets a fresh position and visited set; nodes marked by an earlier lookup
          // would otherwise look like a cycle.
          NTreeNode pos(tree.names);
          std::set<const Obj*> visited;
          Obj* value = pos.FindImpl(visited, tree.root, key);
          // A key whose value is Null counts as absent, so lookup must return nothing for it. For
          // other keys a value is not enough: the position must also stand on an equal key.
          if (null_value) {
            if (value) reason = "a key with a null value was found";
          } else if (!value) {
            reason = "not found (its node's Limits leave it out)";
          } else if (NTreeNode::CompareKeys(pos.Key(), key) != 0) {
            reason = "the position holds another key";
          }
        } catch (const Common::Exception& e) {
          reason = e.GetMessage();
        }
        if (!reason.empty()) {
          failures.push_back(row.file + " " + tree.where + ": " + reason);
          break;  // one line per tree is enough to say why
        }
      }
    }
  }
  std::cout << "[ corpus ] " << files << " files, " << trees << " trees, " << keys_checked
            << " keys looked up, " << failures.size() << " trees failed\n";
  for (const std::string& failure : failures) std::cout << "  " << failure << "\n";
  // Without this the test would pass when no file could be opened or no tree held a key.
  EXPECT_GT(keys_checked, 0);
  EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
