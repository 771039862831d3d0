// The effect system's containers: chained hash maps laid out as the C++ library lays them out
// (buckets that point at the link before their first node, the list head for the bucket of the
// first node; the hash of a key is the key; a maximum load factor of 1.0, bucket counts prime),
// with unique and repeated keys; and the growable array. Nodes, buckets and arrays come from the
// platform's operator new. Emptying a map frees its nodes and keeps its buckets.
#pragma once

#include <cstdint>

#include "platform_modules/plt.h"

struct FxMapLink {
    FxMapLink* next;
};

template <class K, class V>
struct FxMapNode : FxMapLink {
    uint64_t hash;
    K key;
    V value;
};

template <class K, class V>
struct FxMap {
    FxMapLink** buckets;
    uint64_t bucket_count;
    FxMapLink head;
    uint64_t size;
};

// Power-of-two counts mask the hash, the others take it modulo the count.
inline uint64_t fx_map_bucket(uint64_t hash, uint64_t count) {
    return (count & (count - 1)) == 0 ? hash & (count - 1) : hash % count;
}

template <class K>
inline uint64_t fx_map_hash(K key) {
    if constexpr (sizeof(K) < 8) return (uint64_t)(int64_t)key;   // signed keys widen by sign
    else return (uint64_t)key;
}
template <class T>
inline uint64_t fx_map_hash(T* key) {
    return (uint64_t)(uintptr_t)key;
}

// The smallest prime of the growth table not below n.
uint64_t fx_map_prime_at_least(uint64_t n);

namespace fx_map_impl {

template <class K, class V>
inline FxMapNode<K, V>* node(FxMapLink* l) {
    return (FxMapNode<K, V>*)l;
}

template <class K, class V>
void rehash(FxMap<K, V>* m, uint64_t count) {
    FxMapLink** b = (FxMapLink**)plt_operator_new(count * sizeof(FxMapLink*));
    if (!b) plt_fatal("fx_map: no memory for %llu buckets", (unsigned long long)count);
    for (uint64_t i = 0; i < count; i++) b[i] = nullptr;
    FxMapLink* l = m->head.next;
    m->head.next = nullptr;
    // In list order, each node after the last of its bucket: nodes of one key keep their order.
    while (l) {
        FxMapLink* next = l->next;
        const uint64_t k = fx_map_bucket(node<K, V>(l)->hash, count);
        if (!b[k]) {
            l->next = m->head.next;
            m->head.next = l;
            if (l->next) b[fx_map_bucket(node<K, V>(l->next)->hash, count)] = l;
            b[k] = &m->head;
        } else {
            FxMapLink* t = b[k]->next;
            while (t->next && fx_map_bucket(node<K, V>(t->next)->hash, count) == k) t = t->next;
            l->next = t->next;
            t->next = l;
            if (l->next) {
                const uint64_t nk = fx_map_bucket(node<K, V>(l->next)->hash, count);
                if (nk != k) b[nk] = l;
            }
        }
        l = next;
    }
    if (m->buckets) plt_operator_delete(m->buckets);
    m->buckets = b;
    m->bucket_count = count;
}

// Links n in: after the last node of its key when one exists (repeated keys stay together, in
// insertion order), else at the front of its bucket.
template <class K, class V>
void link(FxMap<K, V>* m, FxMapNode<K, V>* n, FxMapLink* after_same) {
    // A rehash keeps every node where it is in its key's run, so after_same stays the run's last.
    if (m->size + 1 > m->bucket_count)
        rehash(m, fx_map_prime_at_least(m->bucket_count * 2 > 13 ? m->bucket_count * 2 : 13));
    const uint64_t k = fx_map_bucket(n->hash, m->bucket_count);
    if (after_same) {
        n->next = after_same->next;
        after_same->next = n;
        if (n->next) {
            const uint64_t nk = fx_map_bucket(node<K, V>(n->next)->hash, m->bucket_count);
            if (nk != k) m->buckets[nk] = n;
        }
    } else if (FxMapLink* before = m->buckets[k]) {
        n->next = before->next;
        before->next = n;
    } else {
        n->next = m->head.next;
        m->head.next = n;
        if (n->next) m->buckets[fx_map_bucket(node<K, V>(n->next)->hash, m->bucket_count)] = n;
        m->buckets[k] = &m->head;
    }
    m->size++;
}

}  // namespace fx_map_impl

// Spreads the nodes over count buckets (at least one), keeping their order within each key.
template <class K, class V>
void fx_map_rehash(FxMap<K, V>* m, uint64_t count) {
    fx_map_impl::rehash(m, count ? count : 1);
}

// The first node of key, or null.
template <class K, class V>
FxMapNode<K, V>* fx_map_find(const FxMap<K, V>* m, K key) {
    if (!m->bucket_count) return nullptr;
    const uint64_t h = fx_map_hash(key), k = fx_map_bucket(h, m->bucket_count);
    FxMapLink* before = m->buckets[k];
    if (!before) return nullptr;
    for (FxMapLink* l = before->next; l; l = l->next) {
        FxMapNode<K, V>* n = fx_map_impl::node<K, V>(l);
        if (fx_map_bucket(n->hash, m->bucket_count) != k) break;
        if (n->key == key) return n;
    }
    return nullptr;
}

// The node of key; a missing key gets a new node whose value is value. *inserted tells which.
template <class K, class V>
FxMapNode<K, V>* fx_map_find_or_insert(FxMap<K, V>* m, K key, const V& value, bool* inserted = nullptr) {
    if (FxMapNode<K, V>* n = fx_map_find(m, key)) {
        if (inserted) *inserted = false;
        return n;
    }
    FxMapNode<K, V>* n = (FxMapNode<K, V>*)plt_operator_new(sizeof(FxMapNode<K, V>));
    if (!n) plt_fatal("fx_map: no memory for a node");
    n->hash = fx_map_hash(key);
    n->key = key;
    n->value = value;
    fx_map_impl::link(m, n, nullptr);
    if (inserted) *inserted = true;
    return n;
}

// A node of key after the ones the map already holds for it.
template <class K, class V>
FxMapNode<K, V>* fx_map_insert_multi(FxMap<K, V>* m, K key, const V& value) {
    FxMapLink* last = nullptr;
    if (FxMapNode<K, V>* f = fx_map_find(m, key)) {
        last = f;
        while (last->next && fx_map_impl::node<K, V>(last->next)->key == key) last = last->next;
    }
    FxMapNode<K, V>* n = (FxMapNode<K, V>*)plt_operator_new(sizeof(FxMapNode<K, V>));
    if (!n) plt_fatal("fx_map: no memory for a node");
    n->hash = fx_map_hash(key);
    n->key = key;
    n->value = value;
    fx_map_impl::link(m, n, last);
    return n;
}

// Unlinks and frees n (its value is the caller's to have released).
template <class K, class V>
void fx_map_erase(FxMap<K, V>* m, FxMapNode<K, V>* n) {
    const uint64_t k = fx_map_bucket(n->hash, m->bucket_count);
    FxMapLink* prev = m->buckets[k];
    while (prev->next != n) prev = prev->next;
    FxMapLink* next = n->next;
    const uint64_t nk = next ? fx_map_bucket(fx_map_impl::node<K, V>(next)->hash, m->bucket_count) : k;
    if (m->buckets[k] == prev) {
        // n starts its bucket: the bucket empties unless its next node shares it.
        if (!next || nk != k) {
            if (next) m->buckets[nk] = prev;
            m->buckets[k] = nullptr;
        }
    } else if (next && nk != k) {
        m->buckets[nk] = prev;
    }
    prev->next = next;
    m->size--;
    plt_operator_delete(n);
}

// Calls drop on every value, frees every node and empties the buckets (which stay).
template <class K, class V, class Drop>
void fx_map_clear(FxMap<K, V>* m, Drop drop) {
    FxMapLink* l = m->head.next;
    m->head.next = nullptr;
    while (l) {
        FxMapLink* next = l->next;
        drop(fx_map_impl::node<K, V>(l)->value);
        plt_operator_delete(l);
        l = next;
    }
    for (uint64_t i = 0; i < m->bucket_count; i++) m->buckets[i] = nullptr;
    m->size = 0;
}
template <class K, class V>
void fx_map_clear(FxMap<K, V>* m) {
    fx_map_clear(m, [](V&) {});
}

// Empties the map and frees its buckets too.
template <class K, class V, class Drop>
void fx_map_destroy(FxMap<K, V>* m, Drop drop) {
    fx_map_clear(m, drop);
    if (m->buckets) plt_operator_delete(m->buckets);
    m->buckets = nullptr;
    m->bucket_count = 0;
}
template <class K, class V>
void fx_map_destroy(FxMap<K, V>* m) {
    fx_map_destroy(m, [](V&) {});
}

// Calls f(node) on every node in list order.
template <class K, class V, class F>
void fx_map_each(const FxMap<K, V>* m, F f) {
    for (FxMapLink* l = m->head.next; l; l = l->next) f(fx_map_impl::node<K, V>(l));
}

// A growable array: begin, end, end of capacity.
template <class T>
struct FxVector {
    T* begin;
    T* end;
    T* cap;
};

template <class T>
uint64_t fx_vector_size(const FxVector<T>* v) {
    return (uint64_t)(v->end - v->begin);
}

// Appends a copy of x; a full array grows to twice its capacity (at least one more).
template <class T>
T* fx_vector_push(FxVector<T>* v, const T& x) {
    if (v->end == v->cap) {
        const uint64_t n = fx_vector_size(v), cap = (uint64_t)(v->cap - v->begin);
        const uint64_t want = cap * 2 > n + 1 ? cap * 2 : n + 1;
        T* b = (T*)plt_operator_new(want * sizeof(T));
        if (!b) plt_fatal("fx_vector: no memory for %llu elements", (unsigned long long)want);
        for (uint64_t i = 0; i < n; i++) plt_memcpy(&b[i], &v->begin[i], sizeof(T));
        if (v->begin) plt_operator_delete(v->begin);
        v->begin = b;
        v->end = b + n;
        v->cap = b + want;
    }
    plt_memcpy(v->end, &x, sizeof(T));
    return v->end++;
}

// Frees the storage; the elements are the caller's to have destroyed.
template <class T>
void fx_vector_free(FxVector<T>* v) {
    if (v->begin) plt_operator_delete(v->begin);
    v->begin = v->end = v->cap = nullptr;
}
