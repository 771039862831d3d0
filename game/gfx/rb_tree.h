// An intrusive red-black tree, the ordered set of the graphics records: the tree header is
// {first node, root, size}; nodes are embedded in their entries and ordered by the caller's
// comparison. Nodes of equal keys keep their insertion order.
#pragma once

#include <cstdint>

struct RbNode {
    RbNode* left;
    RbNode* right;
    RbNode* parent;   // null at the root
    uint8_t black;
};

struct RbTree {
    RbNode* first;   // the leftmost node, null when empty
    RbNode* root;
    uint64_t size;
};

// less(a, b): whether a goes before b.
void rb_insert(RbTree* t, RbNode* n, bool (*less)(const RbNode* a, const RbNode* b));
// Unlinks n and rebalances; n's fields are left as they were.
void rb_erase(RbTree* t, RbNode* n);
// The node after n in order; null after the last.
RbNode* rb_next(const RbNode* n);
// 1 when the tree keeps the red-black rules (red nodes have black children, every path from the
// root down has the same number of black nodes, parents and the first node agree); for tests.
int rb_valid(const RbTree* t);
