/*
 * HSelectionSet.h - the selection of one view and its items.
 *
 * A selection set is an ordered list of selection items, each naming a
 * selected segment or geometry item by key, and the highlight look all
 * items share (face, edge, cut edge, cut face and marker colours, edge
 * weight, marker size), kept in the style segment
 * "?Style Library/vyk_highlight_style_segment".
 *
 * Two item kinds highlight in two ways:
 *   HSmartSelItem  attaches the highlight style conditionally to the item's
 *                  segment (geometry first moves into a temporary
 *                  "vyk_temp_highlight_segment_..." subsegment), the
 *                  condition being set on the including segments of the
 *                  item's key path, so that only the one instance reached
 *                  along that path lights up;
 *   HOldSelItem    changes the selected segment's own attributes, saving
 *                  the former ones as user options, or moves geometry into
 *                  a "highlight" subsegment that carries the look.
 *
 * A key path lists, from the outside in, the segment where the path starts
 * and then the include keys that lead to the item; the item itself is not
 * in it. A path of length 1 (or 0) means no include leads to the item.
 *
 * The view owns its set (HBaseView::SetSelection, deleted with the view).
 * Everything runs on the view's GUI thread and closes every segment it
 * opens.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/modelview/HPoint.h"
#include "tolvar.h"

class HBaseView;
class HSelectionSet;

/* The user index that ties a "highlight" subsegment, or a private copy of a
 * cutting grid's segment, to the segment it stands for. */
enum { HSELECTION_SOURCE_INDEX = 1751673963 };

/* One selected object. The key is 32-bit (-1 once the object is deleted);
 * the owning set is not owned. Items are not copied. */
class TOLVAR_EXPORT HSelectionItem {
public:
    HSelectionItem(long key, HSelectionSet *set);
    virtual ~HSelectionItem() = default;
    HSelectionItem(HSelectionItem const &) = delete;
    HSelectionItem &operator=(HSelectionItem const &) = delete;

    /* The kind's name ("HSelectionItem" for the base). */
    virtual char const *GetName() const { return "HSelectionItem"; }
    virtual long GetKey() const { return m_key; }
    /* The key itself for a segment; otherwise its owner, or the owner's
     * owner while highlighted (the item then sits in a temporary
     * subsegment). */
    virtual long GetSegmentKey();
    /* Same kind and key. */
    virtual bool Equals(HSelectionItem *other);

    virtual bool Highlight() = 0;
    virtual bool UnHighlight() = 0;
    virtual bool IsHighlighted() const = 0;
    /* Unhighlights and deletes the selected object itself. */
    virtual bool Delete() = 0;
    virtual bool IsInstanced() const = 0;
    virtual int GetFullPathCount() const = 0;
    virtual long const *GetFullPathKeys() const = 0;
    /* False when `key` is not in the path; otherwise `next` receives the
     * path key after it (the item's key after the last one). */
    virtual bool GetNextInPath(long key, long *next) = 0;
    /* Replaces `key` of the path (and the key `old_next` after it) by
     * `new_key`; the path becomes one shorter. */
    virtual bool ReplacePathKey(long key, long old_next, long new_key) = 0;

    HSelectionSet *GetSelectionSet() const { return m_set; }

protected:
    TC_Key m_key;
    HSelectionSet *m_set;
};

/* An item highlighted by a conditional style along its key path. */
class TOLVAR_EXPORT HSmartSelItem : public HSelectionItem {
public:
    /* Copies `path_length` keys of `key_path` (none when null). */
    HSmartSelItem(long key, HSelectionSet *set, int path_length, long const *key_path);
    ~HSmartSelItem() override = default;

    char const *GetName() const override { return "HSmartSelItem"; }
    /* Same kind, key, path length and path keys. */
    bool Equals(HSelectionItem *other) override;
    bool Highlight() override;
    bool UnHighlight() override;
    bool IsHighlighted() const override { return m_style_key != -1; }
    bool Delete() override;
    bool IsInstanced() const override { return m_path.size() > 1; }
    int GetFullPathCount() const override { return int(m_path.size()); }
    long const *GetFullPathKeys() const override { return m_path.data(); }
    bool GetNextInPath(long key, long *next) override;
    bool ReplacePathKey(long key, long old_next, long new_key) override;

    /* The condition expression that selects the instance reached along the
     * path: the names "vyk_select_<key>_<path keys>_<i>" of the includes
     * 1 .. length - 1 joined by " & " (empty without includes). */
    static std::string ConditionExpression(long key, int path_length, long const *key_path);
    /* The conditional style key held while highlighted, else -1. */
    TC_Key GetStyleKey() const { return m_style_key; }

private:
    std::string condition_base() const;

    TC_Key m_style_key = -1;
    std::vector<long> m_path;
};

/* An item highlighted by changing its segment's own attributes. */
class TOLVAR_EXPORT HOldSelItem : public HSelectionItem {
public:
    /* `segment_path` (copied; may be null) names the selected segment as
     * reached, "<" marking a path through an include; the include key and
     * its owner's key are -1 when not used. */
    HOldSelItem(long key, HSelectionSet *set, char const *segment_path, long include_key, long include_owner_key);
    ~HOldSelItem() override = default;

    char const *GetName() const override { return "HOldSelItem"; }
    bool Highlight() override;
    bool UnHighlight() override;
    bool IsHighlighted() const override;
    bool Delete() override;
    bool IsInstanced() const override { return false; }
    int GetFullPathCount() const override { return 0; }
    long const *GetFullPathKeys() const override { return nullptr; }
    bool GetNextInPath(long, long *) override { return false; }
    bool ReplacePathKey(long, long, long) override { return true; }

private:
    /* The segment highlighted in place for a segment or grid item, -1 for
     * other geometry; `kind` receives the key's type. */
    TC_Key in_place_target(std::string &kind) const;
    void highlight_in_place(TC_Key target);

    std::string m_segment_path;
    TC_Key m_include_key;
    TC_Key m_include_owner_key;
    /* The private copy "tmp" highlighted in place of a segment reached
     * through an include, -1 when none. */
    TC_Key m_copy_key = -1;
};

class TOLVAR_EXPORT HSelectionSet {
public:
    /* A set of `view` (not owned) with the default look; it has no list
     * until Init. */
    explicit HSelectionSet(HBaseView *view);
    /* Deletes every item (without unhighlighting) and the list. */
    virtual ~HSelectionSet();
    /* A set owns its list and items: it is never copied. */
    HSelectionSet(HSelectionSet const &) = delete;
    HSelectionSet &operator=(HSelectionSet const &) = delete;

    /* Makes the empty list and the highlight style segment. */
    virtual void Init();
    /* Selects and highlights an object by its own attributes. */
    virtual void Select(long key, char const *segment_path, long include_key, long include_owner_key,
                        bool emit = true);
    /* Selects and highlights the instance of `key` along `key_path`;
     * signal 3 to the view. */
    virtual void Select(long key, int path_length, long *key_path, bool emit = true);
    /* Removes the item of that key and path, unhighlighted; no signal. */
    virtual void DeSelect(long key, int path_length, long *key_path, bool emit = true);
    /* Removes the first item of that key, unhighlighted; signal 4 to the
     * view whether or not one was found. */
    virtual void DeSelect(long key, bool emit = true);
    /* Removes every item, unhighlighted; signal 5. */
    virtual void DeSelectAll();
    /* True when the key's segment carries the highlight style under the
     * path's condition expression. */
    virtual bool IsSelected(long key, int path_length, long *key_path) const;
    /* True when the key's segment carries the attribute highlight's marks. */
    virtual bool IsSelected(long key);
    virtual bool IsSelected(long key) const;
    /* True when the segment's pathname names a temporary highlight
     * segment. */
    virtual bool IsHighlightSegment(long key) const;

    virtual void SetSelectionFaceColor(HPixelRGBA &rgba);
    virtual void GetSelectionFaceColor(HPixelRGBA &rgba) { rgba = m_face_color; }
    virtual void SetSelectionEdgeColor(HPixelRGBA &rgba);
    virtual void GetSelectionEdgeColor(HPixelRGBA &rgba) { rgba = m_edge_color; }
    virtual void SetSelectionCutEdgeColor(HPixelRGBA &rgba);
    virtual void GetSelectionCutEdgeColor(HPixelRGBA &rgba) { rgba = m_cut_edge_color; }
    virtual void SetSelectionCutFaceColor(HPixelRGBA &rgba);
    virtual void GetSelectionCutFaceColor(HPixelRGBA &rgba) { rgba = m_cut_face_color; }
    virtual void SetSelectionMarkerColor(HPixelRGBA &rgba);
    virtual void GetSelectionMarkerColor(HPixelRGBA &rgba) { rgba = m_marker_color; }
    virtual void SetSelectionEdgeWeight(float weight);
    virtual float GetSelectionEdgeWeight() { return m_edge_weight; }
    virtual void SetSelectionMarkerSize(float size);
    virtual float GetSelectionMarkerSize() { return m_marker_size; }
    /* The list (null before Init). */
    virtual std::vector<HSelectionItem *> *GetSelectionList() { return m_list; }
    /* The key of item `index`; -1 without a list or at or past the end. */
    virtual long GetAt(unsigned int index) const;
    /* Deletes every item (without unhighlighting) and starts a new list. */
    virtual void Reset();
    /* Unhighlights and deletes every selected object (the model key
     * flushes the model instead); the set is empty afterwards. */
    virtual bool DeleteSelection(bool emit = true);

    /* The number of items; 0 without a list. */
    unsigned int GetSize() const { return m_list ? unsigned(m_list->size()) : 0u; }
    /* Item `index`; null without a list or at or past the end. */
    HSelectionItem *GetSelectionItemAt(unsigned int index) const;
    TC_Key GetHighlightStyle() const { return m_highlight_style_key; }
    HBaseView *GetView() const { return m_view; }
    /* Makes an instanced item's geometry private to its instance by
     * copying the included segments along its path; false for an empty
     * list. */
    bool DeInstance(HSelectionItem *item);

    /* The transmission colour text of the three alphas; empty when all of
     * them are 0. */
    std::string TransmissionText() const;

private:
    void UpdateHighlightStyle();
    /* Removes item `index` from the list and deletes it. */
    void remove_at(size_t index);

    HBaseView *m_view;
    std::vector<HSelectionItem *> *m_list = nullptr;
    HPixelRGBA m_face_color{255, 249, 0, 0};
    HPixelRGBA m_edge_color{255, 249, 0, 0};
    HPixelRGBA m_cut_edge_color{255, 249, 0, 0};
    HPixelRGBA m_cut_face_color{255, 249, 0, 0};
    HPixelRGBA m_marker_color{255, 249, 0, 0};
    float m_edge_weight = 1.0f;
    float m_marker_size = 1.0f;
    TC_Key m_highlight_style_key = -1;
};
