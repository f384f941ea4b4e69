// The optional prompts looked for in every audio language folder.

#include "config/prompts.h"

namespace vantrel {

char const* const optional_prompt_names[optional_prompt_count] = {
    "aa_sales", "aa_support", "aa_accounting", "aa_investor", "aa_public", "aa_complain",
    "aa_marketing", "aa_procurement", "aa_repair", "aa_legal", "aa_reservations", "aa_laundry",
    "aa_housekeep", "aa_reception", "aa_roomservice", "aa_frontdesk", "aa_operator",
    "aa_customer", "aa_valet", "aa_fitness", "aa_healthclub", "aa_bar", "aa_medical",
    "aa_restaurant", "aa_airline", "aa_bus", "aa_shuttle", "aa_golf", "aa_tour",
    "aa_businesscenter", "aa_store", "aa_massage", "aa_luggage", "aa_concierge",
    "aa_bell_captain", "aa_voicemail", "aa_checkout", "aa_intcall", "aa_emergency", "aa_wakeup",
    "aa_toroom", "aa_other_inquiries", "aa_accounts_payable", "aa_accounts_receivables",
    "aa_bistro_division", "aa_branch_manager", "aa_equipment", "aa_food_service_manager",
    "aa_not_existing_customer", "aa_office_closed", "aa_place_order", "aa_please_note_options",
    "aa_receiving", "aa_receptionist", "aa_service_call", "aa_shipping", "aa_tech_support",
    "aa_warehouse", "aa_shipping_receiving", "aa_business_operation", "aa_business_dev",
    "aa_procurement2", "aa_std_practices", "aa_hr", "aa_president_office",
    "aa_national_account", "aa_ap_national_account", "aa_for_english", "aa_continue_english",
    "aa_for_french", "aa_setup_new_account", "aa_sales_division", "aa_retail_division",
    "aa_holiday", "aa_office_hours", "aa_welcome_1", "aa_welcome_2", "aa_welcome_3",
    "aa_welcome_4", "aa_welcome_5", "aa_coffee_operation", "aa_business_dev_national_account",
    "aa_talent_dev", "aa_hr_inquiries", "aa_national_account_billing", "aa_for_previous_menu",
    "aa_welcome_voicemail", "aa_national_procurement", "aa_more_info",
    "aa_other_sales_inquiries", "aa_payroll_benefit", "mb_to_move2", "mb_enter_choice2",
    "mb_saved2", "mb_to_mark_urgent", "mb_to_mark_private",
};

}  // namespace vantrel
