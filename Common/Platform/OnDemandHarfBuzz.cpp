// HarfBuzz shapes the text that the library lays out itself (appearances,
// flowed text), which most page renders never do, so it is opened on first
// use instead of at every start, with the libraries it pulls in. The build
// passes its loader name; the headers declare what is defined here.
#include "Common/Platform/OnDemandLibrary.h"

#include <hb-aat.h>
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

namespace {
// Gives the program HarfBuzz's buffer, font, face, set, shape plan and layout table functions
// without linking to the library: each is a forwarder that goes through g_harfbuzz. In a typical
// shaping run a buffer is filled with text, given its direction and script, passed to hb_shape
// with a font, and then read back as glyph infos and positions. The other forwarders inspect a
// face's tables and lookups, or build faces and fonts that share data. Objects are reference
// counted inside the library, so what a create or reference call returns needs its matching
// destroy.
constinit kyv::Common::Platform::OnDemandLibrary g_harfbuzz(KYV_HARFBUZZ_SONAME, "HarfBuzz");
}  // namespace

// Running out of memory does not show as a null pointer here: HarfBuzz's create functions then
// return a shared inert object. That is what hb_font_get_empty and hb_shape_plan_get_empty are
// for, as values to compare with, and hb_set_allocation_successful for sets. In hb_buffer_add_utf8
// offsets and lengths count bytes, and text outside the item serves as context: for "héllo", 6
// bytes long, offset 3 and length 3 add "llo" with clusters 3, 4 and 5. Pointers to glyph infos
// and positions hold only until the buffer is next changed.
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_buffer_t*, hb_buffer_create, (void), ())
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_buffer_destroy, (hb_buffer_t * buffer), (buffer))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_buffer_reset, (hb_buffer_t * buffer), (buffer))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_buffer_add_utf8,
                       (hb_buffer_t * buffer, const char* text, int text_length, unsigned int item_offset,
                        int item_length),
                       (buffer, text, text_length, item_offset, item_length))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_buffer_set_direction, (hb_buffer_t * buffer, hb_direction_t direction),
                       (buffer, direction))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_buffer_set_script, (hb_buffer_t * buffer, hb_script_t script),
                       (buffer, script))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_buffer_guess_segment_properties, (hb_buffer_t * buffer), (buffer))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_buffer_get_segment_properties,
                       (const hb_buffer_t* buffer, hb_segment_properties_t* props), (buffer, props))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_glyph_info_t*, hb_buffer_get_glyph_infos,
                       (hb_buffer_t * buffer, unsigned int* length), (buffer, length))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_glyph_position_t*, hb_buffer_get_glyph_positions,
                       (hb_buffer_t * buffer, unsigned int* length), (buffer, length))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_bool_t, hb_feature_from_string, (const char* str, int len, hb_feature_t* feature),
                       (str, len, feature))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_font_t*, hb_ft_font_create, (FT_Face ft_face, hb_destroy_func_t destroy),
                       (ft_face, destroy))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_ft_font_changed, (hb_font_t * font), (font))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_font_t*, hb_font_get_empty, (void), ())
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_destroy, (hb_font_t * font), (font))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_font_t*, hb_font_create_sub_font, (hb_font_t * parent), (parent))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_set_scale, (hb_font_t * font, int x_scale, int y_scale),
                       (font, x_scale, y_scale))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, unsigned int, hb_face_get_upem, (const hb_face_t* face), (face))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_shape,
                       (hb_font_t * font, hb_buffer_t* buffer, const hb_feature_t* features, unsigned int num_features),
                       (font, buffer, features, num_features))
// What the shaper asks to tell which characters no layout rule reads.
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_face_t*, hb_font_get_face, (hb_font_t * font), (font))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_bool_t, hb_aat_layout_has_substitution, (hb_face_t * face), (face))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_bool_t, hb_aat_layout_has_positioning, (hb_face_t * face), (face))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_bool_t, hb_aat_layout_has_tracking, (hb_face_t * face), (face))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_set_t*, hb_set_create, (void), ())
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_set_destroy, (hb_set_t * set), (set))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_bool_t, hb_set_allocation_successful, (const hb_set_t* set), (set))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_bool_t, hb_set_has, (const hb_set_t* set, hb_codepoint_t codepoint),
                       (set, codepoint))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_bool_t, hb_set_next, (const hb_set_t* set, hb_codepoint_t* codepoint),
                       (set, codepoint))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_shape_plan_t*, hb_shape_plan_create_cached,
                       (hb_face_t * face, const hb_segment_properties_t* props, const hb_feature_t* user_features,
                        unsigned int num_user_features, const char* const* shaper_list),
                       (face, props, user_features, num_user_features, shaper_list))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_shape_plan_destroy, (hb_shape_plan_t * shape_plan), (shape_plan))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_shape_plan_t*, hb_shape_plan_get_empty, (void), ())
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_ot_shape_plan_collect_lookups,
                       (hb_shape_plan_t * shape_plan, hb_tag_t table_tag, hb_set_t* lookup_indexes),
                       (shape_plan, table_tag, lookup_indexes))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_ot_layout_lookup_collect_glyphs,
                       (hb_face_t * face, hb_tag_t table_tag, unsigned int lookup_index, hb_set_t* glyphs_before,
                        hb_set_t* glyphs_input, hb_set_t* glyphs_after, hb_set_t* glyphs_output),
                       (face, table_tag, lookup_index, glyphs_before, glyphs_input, glyphs_after, glyphs_output))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, unsigned int, hb_ot_layout_table_get_feature_tags,
                       (hb_face_t * face, hb_tag_t table_tag, unsigned int start_offset, unsigned int* feature_count,
                        hb_tag_t* feature_tags),
                       (face, table_tag, start_offset, feature_count, feature_tags))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_blob_t*, hb_face_reference_table, (const hb_face_t* face, hb_tag_t tag),
                       (face, tag))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, const char*, hb_blob_get_data, (hb_blob_t * blob, unsigned int* length),
                       (blob, length))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_blob_destroy, (hb_blob_t * blob), (blob))
// What the shaper asks to share one face's tables and plans among its sizes.
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_blob_t*, hb_blob_create,
                       (const char* data, unsigned int length, hb_memory_mode_t mode, void* user_data,
                        hb_destroy_func_t destroy),
                       (data, length, mode, user_data, destroy))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_face_t*, hb_face_create, (hb_blob_t * blob, unsigned int index), (blob, index))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_face_t*, hb_face_reference, (hb_face_t * face), (face))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_face_destroy, (hb_face_t * face), (face))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_face_set_index, (hb_face_t * face, unsigned int index), (face, index))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_face_set_upem, (hb_face_t * face, unsigned int upem), (face, upem))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_font_t*, hb_font_create, (hb_face_t * face), (face))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_set_funcs,
                       (hb_font_t * font, hb_font_funcs_t* klass, void* font_data, hb_destroy_func_t destroy),
                       (font, klass, font_data, destroy))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, hb_font_funcs_t*, hb_font_funcs_get_empty, (void), ())
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_set_parent, (hb_font_t * font, hb_font_t* parent), (font, parent))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_get_scale, (hb_font_t * font, int* x_scale, int* y_scale),
                       (font, x_scale, y_scale))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_get_ppem, (hb_font_t * font, unsigned int* x_ppem, unsigned int* y_ppem),
                       (font, x_ppem, y_ppem))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_set_ppem, (hb_font_t * font, unsigned int x_ppem, unsigned int y_ppem),
                       (font, x_ppem, y_ppem))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, float, hb_font_get_ptem, (hb_font_t * font), (font))
KYV_ON_DEMAND_FUNCTION(g_harfbuzz, void, hb_font_set_ptem, (hb_font_t * font, float ptem), (font, ptem))
