/*
 * Keeps ordered void pointers in doubly linked nodes taken from the heap the list was built with.
 * The head and tail sentinels sit inside the list object and are linked to each other when it is
 * empty, so inserting and unlinking need no end cases, but the object must not be moved or copied
 * bytewise. Removing a node frees the node alone, not what its value points at.
 */
#include "game/tasks/ncls_task.h"

#include "platform_modules/plt.h"

namespace {

const NclsListOps kListOps = {ncls_list_dtor, ncls_list_deleting_dtor};

}  // namespace

void ncls_list_ctor(NclsList* l, NclsHeap* heap) {
    l->ops = &kListOps;
    l->heap = heap;
    l->constructed = 1;
    l->head = {nullptr, &l->tail, nullptr};
    l->tail = {&l->head, nullptr, nullptr};
    l->count = 0;
}

void ncls_list_dtor(NclsList* l) {
    l->ops = &kListOps;
    ncls_list_clear(l);
}

void ncls_list_deleting_dtor(NclsList* l) {
    ncls_list_dtor(l);
    plt_operator_delete(l);
}

// position must be a value node or the tail, not the head, whose prev is null. If no node can be
// allocated, the list is left unchanged.
bool ncls_list_insert(NclsList* l, void* value, NclsListNode* position) {
    auto* n = (NclsListNode*)ncls_heap_alloc(l->heap, sizeof(NclsListNode), 8);
    if (!n) return false;
    n->value = value;
    position->prev->next = n;
    n->prev = position->prev;
    position->prev = n;
    n->next = position;
    l->count++;
    return true;
}

bool ncls_list_push_back(NclsList* l, void* value) { return ncls_list_insert(l, value, &l->tail); }

// A negative or too large index yields the tail sentinel, so a caller must check before treating
// the result as an entry.
NclsListNode* ncls_list_node_at(const NclsList* l, int32_t index) {
    NclsListNode* n = l->head.next;
    for (int32_t i = 0; n != &l->tail; n = n->next, i++)
        if (i == index) return n;
    return n;
}

void* ncls_list_element_at(const NclsList* l, int32_t index) { return ncls_list_node_at(l, index)->value; }

bool ncls_list_remove_at(NclsList* l, int32_t index) {
    NclsListNode* n = ncls_list_node_at(l, index);
    // Only a sentinel lacks a neighbour: index 0 on an empty list finds the tail, whose next is
    // null, and stops here.
    if (!n->next || !n->prev) plt_fatal("task list: removal at %d past the end of %llu", index, (unsigned long long)l->count);
    n->next->prev = n->prev;
    n->prev->next = n->next;
    ncls_heap_free(l->heap, n);
    l->count--;
    return true;
}

void ncls_list_clear(NclsList* l) {
    while (!ncls_list_empty(l))
        if (!ncls_list_remove_at(l, 0)) plt_fatal("task list: clear failed");
}

bool ncls_list_copy_from(NclsList* l, const NclsList* other) {
    for (NclsListIter it = ncls_list_begin(other); ncls_list_iter_ne(it, ncls_list_end(other)); ncls_list_iter_next(&it))
        if (!ncls_list_push_back(l, ncls_list_iter_get(it))) return false;
    return true;
}

bool ncls_list_empty(const NclsList* l) { return l->head.next == &l->tail; }
uint64_t ncls_list_count(const NclsList* l) { return l->count; }
NclsListIter ncls_list_begin(const NclsList* l) { return {l->head.next}; }
NclsListIter ncls_list_end(const NclsList* l) { return {const_cast<NclsListNode*>(&l->tail)}; }
void* ncls_list_iter_get(NclsListIter it) { return it.node->value; }

// Surplus steps do nothing at a sentinel: from the last of three nodes, n = 5 ends on the tail.
void ncls_list_iter_advance(NclsListIter* it, int32_t n) {
    if (n > 0) {
        for (int32_t i = 0; i < n; i++)
            if (it->node->next) it->node = it->node->next;
    } else {
        for (int32_t i = 0; i < -(int64_t)n; i++)
            if (it->node->prev) it->node = it->node->prev;
    }
}
void ncls_list_iter_next(NclsListIter* it) { ncls_list_iter_advance(it, 1); }
void ncls_list_iter_prev(NclsListIter* it, int32_t n) { ncls_list_iter_advance(it, -n); }

bool ncls_list_iter_has_prev(NclsListIter it) { return it.node->prev && it.node->prev->prev; }
bool ncls_list_iter_ne(NclsListIter a, NclsListIter b) { return a.node != b.node; }
