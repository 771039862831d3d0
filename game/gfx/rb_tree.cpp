/*
 * Keeps the intrusive tree ordered and balanced, with the leftmost node cached in the header.
 * rb_insert descends by the caller's comparison, hangs the node as a red leaf and repairs upwards;
 * rb_erase unlinks a node and repairs only when a black one was lost. Both repairs use the two
 * rotations, which keep the order and re-point the root. Nothing here allocates or frees nodes.
 */
#include "game/gfx/rb_tree.h"

namespace {

// A null link counts as black, so missing children and parents need no separate test.
bool is_red(const RbNode* n) { return n && !n->black; }

// x->right must not be null. Its left subtree sorts between the two nodes, so it can change sides
// without breaking the order; colours are left to the callers.
void rotate_left(RbTree* t, RbNode* x) {
    RbNode* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        t->root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void rotate_right(RbTree* t, RbNode* x) {
    RbNode* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        t->root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

RbNode* leftmost(RbNode* n) {
    while (n && n->left) n = n->left;
    return n;
}

// Puts v where u was (u's subtree links stay u's).
void transplant(RbTree* t, RbNode* u, RbNode* v) {
    if (!u->parent)
        t->root = v;
    else if (u == u->parent->left)
        u->parent->left = v;
    else
        u->parent->right = v;
    if (v) v->parent = u->parent;
}

// Black height of the subtree, -1 when it breaks a rule.
int black_height(const RbNode* n, const RbNode* parent) {
    if (!n) return 1;
    if (n->parent != parent) return -1;
    if (is_red(n) && (is_red(n->left) || is_red(n->right))) return -1;
    int l = black_height(n->left, n), r = black_height(n->right, n);
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (n->black ? 1 : 0);
}

uint64_t count(const RbNode* n) { return n ? 1 + count(n->left) + count(n->right) : 0; }

}  // namespace

void rb_insert(RbTree* t, RbNode* n, bool (*less)(const RbNode* a, const RbNode* b)) {
    RbNode* parent = nullptr;
    bool left = true, all_left = true;
    for (RbNode* c = t->root; c;) {
        parent = c;
        // Equal keys compare false and go right, which puts n after those already there.
        left = less(n, c);
        all_left &= left;
        c = left ? c->left : c->right;
    }
    n->left = n->right = nullptr;
    n->parent = parent;
    // Red leaves the black count of every path unchanged, so only a red parent can need repair.
    n->black = 0;
    if (!parent)
        t->root = n;
    else if (left)
        parent->left = n;
    else
        parent->right = n;
    if (all_left) t->first = n;
    t->size++;
    // Restore the rules upwards from the new red node.
    RbNode* x = n;
    // A red parent is never the root, so g below is not null.
    while (is_red(x->parent)) {
        RbNode* p = x->parent;
        RbNode* g = p->parent;
        if (p == g->left) {
            RbNode* u = g->right;
            if (is_red(u)) {
                p->black = u->black = 1;
                g->black = 0;
                x = g;
                continue;
            }
            if (x == p->right) {
                x = p;
                rotate_left(t, x);
                p = x->parent;
            }
            p->black = 1;
            g->black = 0;
            rotate_right(t, g);
        } else {
            RbNode* u = g->left;
            if (is_red(u)) {
                p->black = u->black = 1;
                g->black = 0;
                x = g;
                continue;
            }
            if (x == p->left) {
                x = p;
                rotate_right(t, x);
                p = x->parent;
            }
            p->black = 1;
            g->black = 0;
            rotate_left(t, g);
        }
    }
    // Recolouring can leave the root red; blackening it adds one to every path alike.
    t->root->black = 1;
}

void rb_erase(RbTree* t, RbNode* z) {
    // This needs z's links, so it comes before the unlinking.
    if (t->first == z) t->first = rb_next(z);
    RbNode* x;          // the node that moves into the removed position (may be null)
    RbNode* x_parent;   // its parent, which a null x cannot tell
    bool removed_black;
    if (!z->left || !z->right) {
        x = z->left ? z->left : z->right;
        x_parent = z->parent;
        removed_black = z->black;
        transplant(t, z, x);
    } else {
        RbNode* y = leftmost(z->right);
        // y takes z's place and colour, so the colour that disappears is y's own.
        removed_black = y->black;
        x = y->right;
        if (y->parent == z) {
            x_parent = y;
        } else {
            x_parent = y->parent;
            transplant(t, y, y->right);
            y->right = z->right;
            y->right->parent = y;
        }
        transplant(t, z, y);
        y->left = z->left;
        y->left->parent = y;
        y->black = z->black;
    }
    t->size--;
    if (!removed_black) return;
    // x carries an extra black: move it up or resolve it with rotations.
    while (x != t->root && !is_red(x)) {
        if (x == x_parent->left) {
            RbNode* w = x_parent->right;
            // A red sibling is rotated up first, which gives x a black sibling for the cases
            // below.
            if (is_red(w)) {
                w->black = 1;
                x_parent->black = 0;
                rotate_left(t, x_parent);
                w = x_parent->right;
            }
            // Reddening w takes one black from its side too, so the shortage passes to the parent.
            if (!is_red(w->left) && !is_red(w->right)) {
                w->black = 0;
                x = x_parent;
                x_parent = x->parent;
            } else {
                if (!is_red(w->right)) {
                    w->left->black = 1;
                    w->black = 0;
                    rotate_right(t, w);
                    w = x_parent->right;
                }
                w->black = x_parent->black;
                x_parent->black = 1;
                w->right->black = 1;
                rotate_left(t, x_parent);
                x = t->root;
                break;
            }
        } else {
            RbNode* w = x_parent->left;
            if (is_red(w)) {
                w->black = 1;
                x_parent->black = 0;
                rotate_right(t, x_parent);
                w = x_parent->left;
            }
            if (!is_red(w->left) && !is_red(w->right)) {
                w->black = 0;
                x = x_parent;
                x_parent = x->parent;
            } else {
                if (!is_red(w->left)) {
                    w->right->black = 1;
                    w->black = 0;
                    rotate_left(t, w);
                    w = x_parent->left;
                }
                w->black = x_parent->black;
                x_parent->black = 1;
                w->left->black = 1;
                rotate_right(t, x_parent);
                x = t->root;
                break;
            }
        }
    }
    // A red x absorbs the extra black here. x is null only when the tree has become empty.
    if (x) x->black = 1;
}

// With no right subtree, the successor is the first ancestor reached from its left side; climbing
// from the last node runs past the root to null.
RbNode* rb_next(const RbNode* n) {
    if (n->right) return leftmost(n->right);
    const RbNode* c = n;
    RbNode* p = n->parent;
    while (p && c == p->right) {
        c = p;
        p = p->parent;
    }
    return p;
}

// An empty tree passes with first null and size 0. Order is not checked, since the tree holds no
// comparison.
int rb_valid(const RbTree* t) {
    if (t->root && (!t->root->black || t->root->parent)) return 0;
    if (t->first != leftmost(t->root)) return 0;
    if (count(t->root) != t->size) return 0;
    return black_height(t->root, nullptr) > 0;
}
