// Backtrackable memory of the search: trails of old values and of list
// changes, replayed in reverse order when a level is restored, and the
// backtrackable scalars and doubly linked lists that record on them.
#ifndef CVN_STORE_H
#define CVN_STORE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/cvnstop.h"
#include "core/cvntypes.h"

class Variable;
class Constraint;
class Separator;

template <class T>
class BTList;

#ifdef CORVANE_CHECK
// Invariant checker only: every backtrackable change counts here (recorded
// or not), so that the problem can tell whether anything changed since its
// last completed propagation; the solver's own bookkeeping cell is left out.
inline uint64_t storeChangeCount = 0;
inline const void* storeUncountedCell = nullptr;

// Told by the store when a level is opened and around its restoration.
class StoreObserver {
public:
    virtual ~StoreObserver() = default;
    virtual void levelOpened() = 0;
    virtual void levelRestoring() = 0;
    virtual void levelRestored() = 0;
};
#endif

// Told when a level is opened and once it is restored, so that state
// derived from the store can follow what restoring undid.
class StoreLevelListener {
public:
    virtual ~StoreLevelListener() = default;
    virtual void levelOpened() = 0;
    virtual void levelRestored() = 0;
};

// A variable's link to one of its cost functions. The initializers let a
// link's mark sit in the padding after scopeIndex (see DLink).
struct ConstraintLink {
    Constraint* constr = nullptr;
    int scopeIndex = 0;
};

template <class T>
class DLink {
public:
    DLink* next;
    DLink* prev;
    // The mark may take the content's tail padding: every cost function
    // embeds a link per scope variable.
    [[no_unique_address]] T content;
    bool removed;

    DLink()
        : next(nullptr)
        , prev(nullptr)
        , content()
        , removed(true)
    {
    }
};
static_assert(sizeof(DLink<ConstraintLink>) == 2 * sizeof(void*) + sizeof(ConstraintLink), "a link's mark takes no room of its own");

// One trail: (address, old value) records, or (list, link) records for the
// list trails, with level marks. Entry 0 is never used, so top 0 means that
// no level is open and nothing needs recording.
template <class T, class V>
class StoreStack {
    std::string name;
    T** addresses;
    V* savedValues;
    int64_t top;
    int64_t capacity;
    int64_t levelStart;

    StoreStack(const StoreStack&) = delete;
    StoreStack& operator=(const StoreStack&) = delete;

    static constexpr int64_t recordSize() { return sizeof(T*) + sizeof(V); }

    [[noreturn]] void outOfMemory() const
    {
        stop(stopText(name, " stack out of memory!"));
    }

    void allocate(int64_t size, T**& newAddresses, V*& newValues) const
    {
        if (size <= 0 || size > INT64_MAX / 2 || size > PTRDIFF_MAX / recordSize())
            outOfMemory();
        newAddresses = new (std::nothrow) T*[size];
        newValues = newAddresses ? new (std::nothrow) V[size] : nullptr;
        if (!newValues) {
            delete[] newAddresses;
            outOfMemory();
        }
    }

    void printSize() const
    {
        if (Corvane::verbose >= 0)
            std::cout << capacity * recordSize() << " Bytes allocated for " << name << " stack." << std::endl;
    }

    void push()
    {
        if (++top >= capacity)
            realloc();
    }

public:
    StoreStack(const std::string& s, int64_t initialCapacity)
        : name(s)
        , addresses(nullptr)
        , savedValues(nullptr)
        , top(0)
        , capacity(initialCapacity)
        , levelStart(0)
    {
        allocate(capacity, addresses, savedValues);
        printSize();
    }

    ~StoreStack()
    {
        delete[] addresses;
        delete[] savedValues;
    }

    int64_t getCapacity() const { return capacity; }
    int64_t getTop() const { return top; }

    void realloc()
    {
        T** newAddresses;
        V* newValues;
        if (capacity > INT64_MAX / 2)
            outOfMemory();
        allocate(2 * capacity, newAddresses, newValues);
        for (int64_t i = 0; i < capacity; i++) {
            newAddresses[i] = addresses[i];
            newValues[i] = savedValues[i];
        }
        delete[] addresses;
        delete[] savedValues;
        addresses = newAddresses;
        savedValues = newValues;
        capacity *= 2;
        printSize();
    }

    // Scalar trails: remember the current value of *x.
    void store(T* x)
    {
#ifdef CORVANE_CHECK
        if (x != storeUncountedCell)
            storeChangeCount++;
#endif
        if (top < 1)
            return;
        push();
        addresses[top] = x;
        savedValues[top] = *x;
    }

    // List trails: remember a change of list l (a null link stands for an
    // append, a link for an erasure, see BTList).
    void store(T* l, V link)
    {
#ifdef CORVANE_CHECK
        storeChangeCount++;
#endif
        if (top < 1)
            return;
        push();
        addresses[top] = l;
        savedValues[top] = link;
    }

    void storeLevel()
    {
        push();
        addresses[top] = reinterpret_cast<T*>(static_cast<intptr_t>(levelStart));
        levelStart = top;
    }

    void restoreScalars()
    {
        if (top <= 0)
            return;
        for (int64_t i = top; i > levelStart; i--)
            *addresses[i] = savedValues[i];
        dropLevel();
    }

    void restoreLists()
    {
        if (top <= 0)
            return;
        int64_t i = top;
        while (i > levelStart) {
            if (savedValues[i]) {
                addresses[i]->undoErase(savedValues[i], savedValues[i - 1]);
                i -= 2;
            } else {
                addresses[i]->undoPushBack();
                i -= 1;
            }
        }
        dropLevel();
    }

private:
    void dropLevel()
    {
        top = levelStart - 1;
        levelStart = static_cast<int64_t>(reinterpret_cast<intptr_t>(addresses[levelStart]));
    }
};

// What a list keeps up to date as its links come and go: nothing, but for
// a variable's cost-function list, which sums the conflict weights of its
// present links so that the weighted-degree heuristics read one number.
template <class T>
struct BTListTally {
    void added(const DLink<T>*) {}
    void removed(const DLink<T>*) {}
};

template <>
struct BTListTally<ConstraintLink> {
    Variable* owner = nullptr;
    int64_t weightedDegree = 0;
    void added(const DLink<ConstraintLink>* elt);
    void removed(const DLink<ConstraintLink>* elt);
    void shift(int64_t delta);
};

// Doubly linked list whose appends and erasures are recorded on a list trail
// (none for lists that are never undone). An erased link keeps its next and
// prev, so that an iteration standing on it can go on.
template <class T>
class BTList {
public:
    typedef StoreStack<BTList<T>, DLink<T>*> Trail;

protected:
    Trail* trail;
    int size;
    DLink<T>* first;
    DLink<T>* last;

    void linkLast(DLink<T>* elt)
    {
        elt->next = nullptr;
        elt->prev = last;
        if (last)
            last->next = elt;
        else
            first = elt;
        last = elt;
    }

public:
    BTListTally<T> tally;

    explicit BTList(Trail* s)
        : trail(s)
        , size(0)
        , first(nullptr)
        , last(nullptr)
    {
    }

    int getSize() const { return size; }
    bool empty() const { return size == 0; }
    DLink<T>* getFirst() const { return first; }
    DLink<T>* getLast() const { return last; }
    bool inBTList(const DLink<T>* elt) const
    {
        for (const DLink<T>* l = first; l; l = l->next)
            if (l == elt)
                return true;
        return false;
    }

    void push_back(DLink<T>* elt, bool backtrack)
    {
        size++;
        elt->removed = false;
        linkLast(elt);
        tally.added(elt);
        if (backtrack)
            trail->store(this, nullptr);
    }

    void erase(DLink<T>* elt, bool backtrack)
    {
        size--;
        elt->removed = true;
        if (elt->prev)
            elt->prev->next = elt->next;
        else
            first = elt->next;
        if (elt->next)
            elt->next->prev = elt->prev;
        else
            last = elt->prev;
        tally.removed(elt);
        if (backtrack) {
            trail->store(this, elt->prev);
            trail->store(this, elt);
        }
    }

    // Whether a change now would go unrecorded: no level is open.
    bool unrecorded() const { return !trail || trail->getTop() < 1; }
    // Puts the list's links, each once in `order`, in that order: the same
    // links, so the tally stays; for an unrecorded list only.
    void relink(const std::vector<DLink<T>*>& order)
    {
        first = last = nullptr;
        for (DLink<T>* elt : order)
            linkLast(elt);
    }

    void undoPushBack()
    {
        DLink<T>* elt = last;
        size--;
        elt->removed = true;
        last = elt->prev;
        if (last)
            last->next = nullptr;
        else
            first = nullptr;
        elt->prev = nullptr;
        tally.removed(elt);
    }

    void undoErase(DLink<T>* elt, DLink<T>* prev)
    {
        size++;
        elt->removed = false;
        if (prev) {
            elt->prev = prev;
            elt->next = prev->next;
            if (prev->next)
                prev->next->prev = elt;
            else
                last = elt;
            prev->next = elt;
        } else {
            elt->prev = nullptr;
            elt->next = first;
            if (first)
                first->prev = elt;
            else
                last = elt;
            first = elt;
        }
        tally.added(elt);
    }

    class iterator {
        DLink<T>* elt;

    public:
        iterator(DLink<T>* e = nullptr)
            : elt(e)
        {
        }
        T operator*() const { return elt->content; }
        DLink<T>* getElt() const { return elt; }
        iterator& operator++()
        {
            elt = elt->next;
            while (elt && elt->removed)
                elt = elt->next;
            return *this;
        }
        bool operator==(const iterator& o) const { return elt == o.elt; }
        bool operator!=(const iterator& o) const { return elt != o.elt; }
    };

    iterator begin() const { return iterator(first); }
    iterator end() const { return iterator(nullptr); }
};

// A backtrackable scalar: every assignment saves the old value first.
template <class T>
class StoreBasic {
    T value;
    StoreStack<T, T>* trail;

public:
    StoreBasic(T v, StoreStack<T, T>* s)
        : value(v)
        , trail(s)
    {
    }
    StoreBasic(const StoreBasic&) = default;

    operator T() const { return value; }
    const T& get() const { return value; }

    StoreBasic& operator=(const T& v)
    {
        trail->store(&value);
        value = v;
        return *this;
    }
    StoreBasic& operator=(const StoreBasic& other)
    {
        return *this = other.value;
    }
    StoreBasic& operator+=(const T& v) { return *this = value + v; }
    StoreBasic& operator-=(const T& v) { return *this = value - v; }
};

typedef StoreBasic<Cost> StoreCost;
typedef StoreBasic<int> StoreInt;
typedef StoreBasic<Value> StoreValue;
typedef StoreBasic<BigInteger> StoreBigInteger;

// One backtrackable cost of a StoreCostArray: reads give the cost, writes
// record the old value on the array's trail first, as StoreCost does.
class StoreCostCell {
    Cost* cell;
    StoreStack<Cost, Cost>* trail;

public:
    StoreCostCell(Cost* c, StoreStack<Cost, Cost>* s)
        : cell(c)
        , trail(s)
    {
    }
    StoreCostCell(const StoreCostCell&) = default;

    operator Cost() const { return *cell; }
    StoreCostCell& operator=(Cost v)
    {
        trail->store(cell);
        *cell = v;
        return *this;
    }
    StoreCostCell& operator=(const StoreCostCell& other) { return *this = Cost(other); }
    StoreCostCell& operator+=(Cost v) { return *this = *cell + v; }
    StoreCostCell& operator-=(Cost v) { return *this = *cell - v; }
};

// Backtrackable costs laid out as plain Costs, their one trail held beside
// them: the tables' support loops then read half the bytes of StoreCosts.
// This is a view (copies share the cells); StoreCostVector owns cells.
class StoreCostArray {
protected:
    Cost* cells;
    StoreStack<Cost, Cost>* trail;

public:
    StoreCostArray(Cost* c = nullptr, StoreStack<Cost, Cost>* s = nullptr)
        : cells(c)
        , trail(s)
    {
    }

    Cost operator[](size_t i) const { return cells[i]; }
    StoreCostCell operator[](size_t i) { return StoreCostCell(cells + i, trail); }
    StoreCostArray operator+(size_t offset) const { return StoreCostArray(cells + offset, trail); }
};

class StoreCostVector : public StoreCostArray {
public:
    // The longest vector that may read shared zeros.
    static constexpr size_t SHARED_ZEROS = 64;

private:
    // The entry before the cells holds their count, 0 for cells this vector
    // does not own (the shared zeros): the count takes no room here.
    static constexpr Cost sharedZeros[SHARED_ZEROS + 1] = {};

    size_t owned() const { return cells ? (size_t)cells[-1] : 0; }
    void own(size_t n, size_t kept, Cost fill)
    {
        Cost* grown = new Cost[n + 1] + 1;
        grown[-1] = (Cost)n;
        std::copy(cells, cells + kept, grown);
        std::fill(grown + kept, grown + n, fill);
        release();
        cells = grown;
    }
    void release()
    {
        if (owned())
            delete[] (cells - 1);
        cells = nullptr;
    }

public:
    explicit StoreCostVector(StoreStack<Cost, Cost>* s = nullptr)
        : StoreCostArray(nullptr, s)
    {
    }
    StoreCostVector(const StoreCostVector&) = delete;
    StoreCostVector& operator=(const StoreCostVector&) = delete;
    ~StoreCostVector() { release(); }

    size_t size() const { return owned(); }
    bool empty() const { return !owned(); }
    const Cost* begin() const { return owned() ? cells : nullptr; }
    const Cost* end() const { return owned() ? cells + owned() : nullptr; }
    // Unrecorded, as making StoreCosts is: for construction, not for changes
    // during search.
    void assign(size_t n, Cost v)
    {
        if (n)
            own(n, 0, v);
        else
            release();
    }
    void resize(size_t n)
    {
        if (n != owned())
            own(n, std::min(n, owned()), MIN_COST);
    }
    void setTrail(StoreStack<Cost, Cost>* s) { trail = s; }
    // While nothing is stored, reads see up to SHARED_ZEROS zeros that are
    // never written; the first resize makes the vector's own.
    void readZeros()
    {
        if (!owned())
            cells = const_cast<Cost*>(sharedZeros) + 1;
    }
};

// Per-value arrays of K variables in one allocation made on first use,
// segment i holding at least the entries last asked for it. Each segment
// keeps its entries when grown and new ones get the fill, as separate
// vectors grown only would. Null segments before the first grow.
template <class T, int K>
class SegmentBlock {
    static_assert(std::is_trivially_destructible<T>::value, "entries are released with their memory");
    // The segments' lengths, then the segments in order.
    unsigned int* memory = nullptr;

    static constexpr size_t header = (K * sizeof(unsigned int) + alignof(T) - 1) / alignof(T) * alignof(T);
    T* entries() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(memory) + header); }

public:
    SegmentBlock() = default;
    SegmentBlock(const SegmentBlock&) = delete;
    SegmentBlock& operator=(const SegmentBlock&) = delete;
    ~SegmentBlock() { ::operator delete(memory); }

    bool made() const { return memory; }
    size_t room(int i) const { return memory ? memory[i] : 0; }
    T* segment(int i) const
    {
        if (!memory)
            return nullptr;
        T* at = entries();
        for (int j = 0; j < i; j++)
            at += memory[j];
        return at;
    }
    void grow(const std::array<size_t, K>& sizes, const T& fill)
    {
        bool enough = memory;
        size_t total = 0;
        std::array<size_t, K> rooms;
        for (int i = 0; i < K; i++) {
            enough = enough && room(i) >= sizes[i];
            rooms[i] = std::max(room(i), sizes[i]);
            total += rooms[i];
        }
        if (enough)
            return;
        unsigned int* grown = static_cast<unsigned int*>(::operator new(header + total * sizeof(T)));
        T* at = reinterpret_cast<T*>(reinterpret_cast<char*>(grown) + header);
        for (int i = 0; i < K; i++) {
            T* old = segment(i);
            std::uninitialized_copy(old, old + room(i), at);
            std::uninitialized_fill(at + room(i), at + rooms[i], fill);
            at += rooms[i];
        }
        for (int i = 0; i < K; i++)
            grown[i] = (unsigned int)rooms[i];
        ::operator delete(memory);
        memory = grown;
    }
};

class Store {
    int depth;

    static int64_t checkedCapacity(int n)
    {
        if (n < 0) {
            stop(stopText("command-line initial memory size parameter ", n, " must be at least 0!"));
        }
        if (std::pow(2.0, n) >= std::pow(2.0, 64)) {
            stop(stopText("command-line initial memory size parameter ", n, " power of two too large!"));
        }
        if (n > 62) { // 2^63 entries cannot even be counted; no memory holds them
            stop("Value stack out of memory!");
        }
        return INT64_C(1) << n;
    }

public:
    StoreStack<Value, Value> valueTrail;
    StoreStack<BTList<Value>, DLink<Value>*> domainTrail;
    StoreStack<Cost, Cost> costTrail;
    StoreStack<BTList<ConstraintLink>, DLink<ConstraintLink>*> constraintTrail;
    StoreStack<BTList<Variable*>, DLink<Variable*>*> variableTrail;
    StoreStack<BTList<Separator*>, DLink<Separator*>*> separatorTrail;
    StoreStack<BigInteger, BigInteger> bigIntegerTrail;

    explicit Store(int n)
        : depth(0)
        , valueTrail("Value", checkedCapacity(n))
        , domainTrail("Domain", INT64_C(1) << n)
        , costTrail("Cost", INT64_C(1) << n)
        , constraintTrail("Constraint", INT64_C(1) << n)
        , variableTrail("Variable", INT64_C(1) << n)
        , separatorTrail("Separator", INT64_C(1) << n)
        , bigIntegerTrail("BigInteger", INT64_C(1) << n)
    {
    }

    int getDepth() const { return depth; }

#ifdef CORVANE_CHECK
    StoreObserver* observer = nullptr;
#endif
    StoreLevelListener* levelListener = nullptr;

    void store()
    {
#ifdef CORVANE_CHECK
        if (observer)
            observer->levelOpened();
#endif
        depth++;
        costTrail.storeLevel();
        valueTrail.storeLevel();
        domainTrail.storeLevel();
        constraintTrail.storeLevel();
        variableTrail.storeLevel();
        separatorTrail.storeLevel();
        bigIntegerTrail.storeLevel();
        if (levelListener)
            levelListener->levelOpened();
    }

    void restore()
    {
#ifdef CORVANE_CHECK
        if (observer)
            observer->levelRestoring();
#endif
        depth--;
        costTrail.restoreScalars();
        valueTrail.restoreScalars();
        domainTrail.restoreLists();
        constraintTrail.restoreLists();
        variableTrail.restoreLists();
        separatorTrail.restoreLists();
        bigIntegerTrail.restoreScalars();
        if (levelListener)
            levelListener->levelRestored();
#ifdef CORVANE_CHECK
        if (observer)
            observer->levelRestored();
#endif
    }

    void restore(int d)
    {
        while (depth > d)
            restore();
    }
};

#endif
