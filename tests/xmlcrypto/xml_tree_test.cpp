// The element tree: queries, the matching rule, edits, namespaces, deep copy,
// refused attachments, allocator ownership and trees deeper than any
// recursion could bear.
#include <gtest/gtest.h>

#include <string>

#include "alloc_probe.h"
#include "flaky_allocator.h"
#include "qz_xml.h"
#include "xml_test_support.h"

namespace {

// Builds element trees by hand and checks queries, edits, copying and release against the picture
// drawn by Dump. Make splits a qualified name and returns a detached root owned by a NodePtr;
// AddChild hangs a new element under a parent, which then owns it, so the raw pointers it returns
// are valid only while that parent keeps them. One allocator has to serve a whole tree, and a
// FlakyAllocator is declared before its tree so that it is still there when the nodes are
// released. Its live count must be back at zero afterwards.
NodePtr Make(const char* qname, QZ_Allocator* allocator = nullptr) {
  CQZ_ByteSpan prefix, name;
  XML_SplitQualifiedName(B(qname), prefix, name);
  return NodePtr(CXML_Node::Create(prefix, name, allocator));
}

// Detached child made with the parent's allocator; ownership goes to parent.
CXML_Node* AddChild(CXML_Node* parent, const char* qname) {
  CQZ_ByteSpan prefix, name;
  XML_SplitQualifiedName(B(qname), prefix, name);
  CXML_Node* child = CXML_Node::Create(prefix, name, parent->GetAllocator());
  EXPECT_TRUE(parent->AddChildElement(child));
  return child;
}

// Only the first colon separates, so "a:b:c" gives prefix "a" and name "b:c". Either side may come
// out empty.
TEST(XmlTree, SplitQualifiedName) {
  struct Case {
    const char* qname;
    const char* prefix;
    const char* name;
  } cases[] = {
      {"", "", ""}, {"id", "", "id"}, {"x:id", "x", "id"}, {"a:b:c", "a", "b:c"}, {":n", "", "n"},
      {"p:", "p", ""},
  };
  for (const Case& c : cases) {
    CQZ_ByteSpan prefix, name;
    XML_SplitQualifiedName(B(c.qname), prefix, name);
    EXPECT_EQ(Str(prefix), c.prefix) << c.qname;
    EXPECT_EQ(Str(name), c.name) << c.qname;
  }
}

TEST(XmlTree, ElementWithoutAttributes) {
  NodePtr a = Make("a");
  // The outputs start with recognisable values because a failed lookup must return false and leave
  // them as they were.
  CQZ_WideText out(L"unchanged");
  EXPECT_EQ(a->CountAttrs(), 0);
  EXPECT_FALSE(a->HasAttr(B("id")));
  EXPECT_FALSE(a->GetAttrText(B("id"), out));
  EXPECT_EQ(WStr(out), L"unchanged");
  EXPECT_EQ(a->GetAttrValue(B("id")), nullptr);
  int32_t i = 7;
  EXPECT_FALSE(a->GetAttrInteger(B("id"), i));
  EXPECT_EQ(i, 7);
  CQZ_ByteText p("p"), n("n");
  a->GetAttrByIndex(0, p, n, out);
  EXPECT_EQ(Str(p), "p");
  a->RemoveAttr(B("id"));  // nothing to remove
  EXPECT_EQ(a->CountAttrs(), 0);
}

// A query without a prefix matches the name under any prefix; a query with one needs the same
// prefix. Names compare whole and by case.
TEST(XmlTree, MatchingRuleOfAttributes) {
  NodePtr a = Make("a");
  ASSERT_TRUE(a->SetAttr(B("x:id"), W(L"1")));
  struct Case {
    const char* qname;
    bool found;
  } cases[] = {{"id", true}, {"x:id", true}, {"y:id", false}, {"ID", false}, {"x:i", false}};
  for (const Case& c : cases) {
    CQZ_WideText out;
    EXPECT_EQ(a->GetAttrText(B(c.qname), out), c.found) << c.qname;
    if (c.found) {
      EXPECT_EQ(WStr(out), L"1") << c.qname;
    }
    EXPECT_EQ(a->HasAttr(B(c.qname)), c.found) << c.qname;
  }
  // Replacing through the wildcard keeps the item's own prefix.
  ASSERT_TRUE(a->SetAttr(B("id"), W(L"3")));
  EXPECT_EQ(Dump(a.get()), "a{x:id=3}");

  NodePtr b = Make("b");
  b->SetAttr(B("id"), W(L"2"));
  // The prefixed name does not match the plain id already stored, so a second item is added. In
  // the reverse order SetAttr on id would overwrite x:id instead.
  b->SetAttr(B("x:id"), W(L"1"));
  EXPECT_EQ(Dump(b.get()), "b{id=2,x:id=1}");
  CQZ_WideText out;
  // Both items match the plain name, and the first in order wins.
  ASSERT_TRUE(b->GetAttrText(B("id"), out));
  EXPECT_EQ(WStr(out), L"2");
  // Removes one item, the first match, although x:id would match as well.
  b->RemoveAttr(B("id"));
  EXPECT_EQ(Dump(b.get()), "b{x:id=1}");
  b->RemoveAttr(B("x:id"));
  EXPECT_EQ(b->CountAttrs(), 0);
}

// Numbers are stored as text. The largest uint32_t must not come out as -1, and 3.0f is written as
// "3", which lets the integer getter read it back.
TEST(XmlTree, NumericAttributes) {
  NodePtr a = Make("a");
  a->SetAttr(B("i"), int32_t(-5));
  a->SetAttr(B("u"), uint32_t(4294967295u));
  a->SetAttr(B("f"), 2.5f);
  a->SetAttr(B("g"), 3.0f);
  EXPECT_EQ(Dump(a.get()), "a{i=-5,u=4294967295,f=2.5,g=3}");
  int32_t i = 0;
  float f = 0;
  ASSERT_TRUE(a->GetAttrInteger(B("i"), i));
  EXPECT_EQ(i, -5);
  ASSERT_TRUE(a->GetAttrFloat(B("f"), f));
  EXPECT_FLOAT_EQ(f, 2.5f);
  ASSERT_TRUE(a->GetAttrInteger(CQZ_ByteSpan{}, B("g"), i));
  EXPECT_EQ(i, 3);
}

TEST(XmlTree, TagNamesAndNamespaces) {
  NodePtr root = Make("w:doc");
  root->SetAttr(B("xmlns:w"), W(L"urn:a"));
  root->SetAttr(B("xmlns"), W(L"urn:default"));
  CXML_Node* body = AddChild(root.get(), "body");
  CXML_Node* p = AddChild(body, "w:p");
  EXPECT_EQ(Str(p->GetTagName(true)), "w:p");
  EXPECT_EQ(Str(p->GetTagName(false)), "p");
  EXPECT_EQ(Str(body->GetTagName(true)), "body");
  // The declarations sit on the root, two levels above p, so the lookup has to climb through the
  // ancestors. An empty prefix asks for the default namespace, and an undeclared one gives an
  // empty text.
  EXPECT_EQ(Str(p->GetNamespaceURI(B("w"))), "urn:a");
  EXPECT_EQ(Str(p->GetNamespaceURI(B(""))), "urn:default");
  EXPECT_EQ(Str(p->GetNamespaceURI(B("v"))), "");
  EXPECT_EQ(Str(p->GetNamespace(true)), "w");
  EXPECT_EQ(Str(p->GetNamespace(false)), "urn:a");

  CQZ_AllocByteText out;
  p->GetTagName(true, out);
  EXPECT_EQ(Str(out.AsSpan()), "w:p");
  // Unlike the overload that returns its result, this one has a previous value to keep, so out
  // still holds the tag name from the call above.
  p->GetNamespaceURI(B("v"), out);  // none found: unchanged
  EXPECT_EQ(Str(out.AsSpan()), "w:p");
  p->GetNamespaceURI(B("w"), out);
  EXPECT_EQ(Str(out.AsSpan()), "urn:a");
  // The text is given back by hand with the allocator it came from, which is null because this
  // tree has none.
  out.Free(nullptr);

  // A non-ASCII namespace comes back as UTF-8.
  root->SetAttr(B("xmlns:u"), W(L"urn:\u00e9"));
  EXPECT_EQ(Str(p->GetNamespaceURI(B("u"))), "urn:\xc3\xa9");
}

// The children are a text at 0, b at 1, x:b at 2 and c at 3, so 4 is the first index past the end.
// Out-of-range indexes read as an empty slot.
TEST(XmlTree, ChildQueries) {
  NodePtr a = Make("a");
  a->AddChildContent(W(L"text"), false);
  CXML_Node* b = AddChild(a.get(), "b");
  AddChild(a.get(), "x:b");
  AddChild(a.get(), "c");
  struct Case {
    int index;
    CXML_ChildType type;
  } cases[] = {{-1, XML_CHILD_EMPTY}, {0, XML_CHILD_TEXT}, {1, XML_CHILD_ELEMENT},
               {4, XML_CHILD_EMPTY}};
  for (const Case& c : cases) {
    EXPECT_EQ(a->GetChildType(c.index), c.type) << c.index;
    EXPECT_EQ(a->ChildElementAt(c.index) != nullptr, c.type == XML_CHILD_ELEMENT) << c.index;
    EXPECT_EQ(a->GetContentRef(c.index) != nullptr, c.type == XML_CHILD_TEXT) << c.index;
  }
  EXPECT_EQ(WStr(a->GetContent(0)), L"text");
  EXPECT_EQ(WStr(a->GetContent(1)), L"");
  EXPECT_EQ(a->CountElements(B(""), B("b")), 2);
  EXPECT_EQ(a->CountElements(B("x"), B("b")), 1);
  EXPECT_EQ(a->GetElement(B(""), B("b"), 0), b);
  // The index counts matching elements, not child slots: match 1 is x:b, which stands in slot 2.
  EXPECT_EQ(Str(a->GetElement(B(""), B("b"), 1)->GetTagName(true)), "x:b");
  EXPECT_EQ(a->GetElement(B(""), B("b"), 2), nullptr);
  EXPECT_EQ(a->GetElement(B(""), B("b"), -1), nullptr);
  EXPECT_EQ(a->FindElement(b), 1);
  NodePtr stranger = Make("b");
  // The stranger has the same tag as a real child but is not found, because the search goes by
  // identity and not by name.
  EXPECT_EQ(a->FindElement(stranger.get()), -1);
  EXPECT_EQ(b->GetParent(), a.get());
}

TEST(XmlTree, InsertionsAndRemovals) {
  NodePtr a = Make("a");
  AddChild(a.get(), "b");
  a->AddChildContent(W(L""), false);  // an empty run is still a run
  CXML_Node* late = CXML_Node::Create(B(""), B("late"), nullptr);
  // Inserting past the end fills the gap with empty slots. With 2 children and index 5, slots 2 to
  // 4 become empty and the count rises to 6.
  ASSERT_TRUE(a->InsertChildElement(5, late));
  EXPECT_EQ(a->CountChildren(), 6);
  EXPECT_EQ(Dump(a.get()), "a(b,'',_,_,_,late)");
  ASSERT_TRUE(a->InsertChildContent(0, W(L"t"), true));
  EXPECT_EQ(Dump(a.get()), "a(C't',b,'',_,_,_,late)");
  EXPECT_FALSE(a->InsertChildContent(-1, W(L"t"), false));
  a->RemoveChild(a->CountChildren());  // out of range: nothing
  a->RemoveChild(-1);
  EXPECT_EQ(a->CountChildren(), 7);
  a->RemoveChild(1);
  EXPECT_EQ(Dump(a.get()), "a(C't','',_,_,_,late)");
  a->RemoveChildren();
  EXPECT_EQ(a->CountChildren(), 0);
}

// Each refusal must leave both trees untouched. The row that puts a under c is the one that needs
// the walk up the ancestors: a has no parent, so no simpler check would catch it, and accepting it
// would close a cycle.
TEST(XmlTree, RefusedAttachments) {
  NodePtr a = Make("a");
  CXML_Node* b = AddChild(a.get(), "b");
  CXML_Node* c = AddChild(b, "c");
  NodePtr other = Make("other");
  struct Case {
    const char* what;
    CXML_Node* parent;
    CXML_Node* child;
  } cases[] = {
      {"null child", a.get(), nullptr},
      {"child that already has a parent", other.get(), c},
      {"the element itself", b, b},
      {"an ancestor of the new parent", c, a.get()},
      {"the parent of the new parent", c, b},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(k.parent->AddChildElement(k.child)) << k.what;
    EXPECT_FALSE(k.parent->InsertChildElement(0, k.child)) << k.what;
  }
  EXPECT_EQ(Dump(a.get()), "a(b(c))");
  EXPECT_EQ(Dump(other.get()), "other");

  // Indexes past what the array can hold, and negative ones.
  CXML_Node* loose = CXML_Node::Create(B(""), B("x"), nullptr);
  // An insertion at index needs room for index + 1 slots, and for INT32_MAX that sum no longer
  // fits in an int. The call has to fail without padding the array.
  for (int index : {-1, INT32_MAX, INT32_MAX / 2, CQZ_UnitArray::kMaxBytes / 8})
    EXPECT_FALSE(a->InsertChildElement(index, loose)) << index;
  // A refused child stays detached and still belongs to the caller, hence the explicit deletion at
  // the end.
  EXPECT_EQ(loose->GetParent(), nullptr);
  EXPECT_FALSE(a->InsertChildContent(INT32_MAX, W(L"t"), false));
  EXPECT_EQ(a->CountChildren(), 1);
  XML_DeleteNode(loose);
}

// The copy turns CDATA runs into plain text and leaves out empty slots.
TEST(XmlTree, CloneIsExactExceptForCData) {
  NodePtr a = Make("p:a");
  a->SetAttr(B("x:id"), W(L"1"));
  // AppendAttr adds without matching. Clone has to do the same, since copying through SetAttr
  // would put "2" into x:id and lose an item.
  a->AppendAttr(B(""), B("id"), W(L"2"));  // would match x:id by the wildcard
  a->AddChildContent(W(L"cdata <here>"), true);
  CXML_Node* b = AddChild(a.get(), "b");
  b->SetAttr(B("k"), W(L"v"));
  b->AddChildContent(W(L"t"), false);
  // Index 4 is two past the end, so slots 2 and 3 are empty in the original. The copy closes the
  // gap and has three children.
  a->InsertChildContent(4, W(L"after gap"), false);
  FlakyAllocator heap;
  {
    NodePtr copy(a->Clone(heap.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(Dump(copy.get()), "p:a{x:id=1,id=2}('cdata <here>',b{k=v}('t'),'after gap')");
    EXPECT_EQ(copy->GetAllocator(), heap.get());
    EXPECT_EQ(copy->ChildElementAt(1)->GetParent(), copy.get());
  }
  EXPECT_EQ(heap.live, 0);
}

// The first copy only counts requests; after that each one is refused in turn. Every refusal must
// give null and return all blocks taken so far, because a copy with a part missing would look like
// a valid tree.
TEST(XmlTree, CloneFailsWholeWhenAnyPartCannotBeMade) {
  NodePtr a = Make("a");
  a->SetAttr(B("k"), W(L"v"));
  CXML_Node* b = AddChild(a.get(), "b");
  AddChild(b, "c")->AddChildContent(W(L"deep"), false);
  a->AddChildContent(W(L"tail"), false);
  int requests = 0;
  {
    FlakyAllocator count;
    NodePtr copy(a->Clone(count.get()));
    ASSERT_TRUE(copy);
    requests = count.requests;
  }
  ASSERT_GT(requests, 5);
  for (int failAt = 1; failAt <= requests; ++failAt) {
    FlakyAllocator heap;
    heap.failAt = failAt;
    CXML_Node* copy = a->Clone(heap.get());
    EXPECT_EQ(copy, nullptr) << "request " << failAt;
    XML_DeleteNode(copy);
    EXPECT_EQ(heap.live, 0) << "request " << failAt;
  }
}

TEST(XmlTree, OneAllocatorThroughout) {
  FlakyAllocator heap;
  {
    NodePtr a = Make("a", heap.get());
    ASSERT_TRUE(a);
    a->SetAttr(B("x:id"), W(L"1"));
    a->SetAttr(B("y"), int32_t(3));
    for (int i = 0; i < 50; ++i) {
      CXML_Node* child = AddChild(a.get(), "child");
      child->AddChildContent(W(L"text"), i % 2 == 0);
      child->SetTag(B("renamed"));
    }
    a->RemoveChild(3);
    // After the removal 49 children remain, so this adds 21 empty slots before the text and makes
    // the array grow through the same allocator.
    a->InsertChildContent(70, W(L"far"), false);
    CQZ_AllocByteText name;
    a->GetTagName(true, name);
    name.Free(heap.get());
    // Shows that the nodes and texts really came from this heap; without it the zero check below
    // could pass on an allocator that was never used.
    EXPECT_GT(heap.live, 100);
  }
  EXPECT_EQ(heap.live, 0);
}

// A chain far deeper than the reader builds: destruction and Clone must not
// recurse (a recursive walk would overflow the stack).
TEST(XmlTree, VeryDeepTrees) {
  const int depth = 200000;
  NodePtr root = Make("r");
  CXML_Node* at = root.get();
  for (int i = 0; i < depth; ++i) {
    // Each level holds a text at 0 and the next element at 1. The last element has no children,
    // which ends the walk over the copy.
    at->AddChildContent(W(L"t"), false);
    at = AddChild(at, "n");
  }
  FlakyAllocator heap;
  {
    NodePtr copy(root->Clone(heap.get()));
    ASSERT_TRUE(copy);
    const CXML_Node* c = copy.get();
    int levels = 0;
    // The copy is walked with a loop because Dump recurses once per level and could not bear this
    // depth.
    while (c->CountChildren() == 2) {
      c = c->ChildElementAt(1);
      ++levels;
    }
    EXPECT_EQ(levels, depth);
  }
  EXPECT_EQ(heap.live, 0);
  root->RemoveChild(1);  // a whole deep subtree at once
  EXPECT_EQ(root->CountChildren(), 1);
}

}  // namespace
