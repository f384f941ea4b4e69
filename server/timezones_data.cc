// The built-in list of time zones (the file "timezones.xml"). Offsets and
// daylight-saving rules follow the public time-zone database; the test of
// this folder checks every zone against the host's zoneinfo.
#include "server/timezone.h"

namespace vantrel {

char const builtin_timezones_xml[] = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<timezones dict="timezones.xml">
<zone name="Pacific/Pago_Pago">
 <gmt_offset>-39600</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Pacific/Honolulu">
 <gmt_offset>-36000</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Adak">
 <gmt_offset>-36000</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Anchorage">
 <gmt_offset>-32400</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Los_Angeles">
 <gmt_offset>-28800</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Tijuana">
 <gmt_offset>-28800</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Vancouver">
 <gmt_offset>-28800</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Denver">
 <gmt_offset>-25200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Edmonton">
 <gmt_offset>-25200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Phoenix">
 <gmt_offset>-25200</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Chicago">
 <gmt_offset>-21600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Winnipeg">
 <gmt_offset>-21600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Regina">
 <gmt_offset>-21600</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Mexico_City">
 <gmt_offset>-21600</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Guatemala">
 <gmt_offset>-21600</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/New_York">
 <gmt_offset>-18000</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Toronto">
 <gmt_offset>-18000</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Havana">
 <gmt_offset>-18000</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>0:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>1:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Bogota">
 <gmt_offset>-18000</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Lima">
 <gmt_offset>-18000</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Panama">
 <gmt_offset>-18000</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Halifax">
 <gmt_offset>-14400</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Caracas">
 <gmt_offset>-14400</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/La_Paz">
 <gmt_offset>-14400</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Puerto_Rico">
 <gmt_offset>-14400</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/St_Johns">
 <gmt_offset>-12600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>2</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>11</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="America/Sao_Paulo">
 <gmt_offset>-10800</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Argentina/Buenos_Aires">
 <gmt_offset>-10800</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="America/Montevideo">
 <gmt_offset>-10800</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="Atlantic/South_Georgia">
 <gmt_offset>-7200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Atlantic/Azores">
 <gmt_offset>-3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>0:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>1:00</dst_stop_time>
</zone>
<zone name="Atlantic/Cape_Verde">
 <gmt_offset>-3600</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Europe/London">
 <gmt_offset>0</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>1:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
</zone>
<zone name="Europe/Dublin">
 <gmt_offset>0</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>1:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
</zone>
<zone name="Europe/Lisbon">
 <gmt_offset>0</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>1:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
</zone>
<zone name="Atlantic/Canary">
 <gmt_offset>0</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>1:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>2:00</dst_stop_time>
</zone>
<zone name="Atlantic/Reykjavik">
 <gmt_offset>0</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Africa/Abidjan">
 <gmt_offset>0</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Europe/Amsterdam">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Berlin">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Brussels">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Budapest">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Copenhagen">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Madrid">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Oslo">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Paris">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Prague">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Rome">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Stockholm">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Vienna">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Warsaw">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Europe/Zurich">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
</zone>
<zone name="Africa/Lagos">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Africa/Algiers">
 <gmt_offset>3600</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Europe/Athens">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Europe/Bucharest">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Europe/Helsinki">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Europe/Kyiv">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Europe/Riga">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Europe/Sofia">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Europe/Tallinn">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Europe/Vilnius">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>3</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>3:00</dst_start_time>
 <dst_stop_month>10</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>last</dst_stop_week_of_month>
 <dst_stop_time>4:00</dst_stop_time>
</zone>
<zone name="Africa/Johannesburg">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Africa/Tripoli">
 <gmt_offset>7200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Europe/Istanbul">
 <gmt_offset>10800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Europe/Minsk">
 <gmt_offset>10800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Europe/Moscow">
 <gmt_offset>10800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Riyadh">
 <gmt_offset>10800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Baghdad">
 <gmt_offset>10800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Africa/Nairobi">
 <gmt_offset>10800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Tehran">
 <gmt_offset>12600</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Dubai">
 <gmt_offset>14400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Baku">
 <gmt_offset>14400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Tbilisi">
 <gmt_offset>14400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Yerevan">
 <gmt_offset>14400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Kabul">
 <gmt_offset>16200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Karachi">
 <gmt_offset>18000</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Tashkent">
 <gmt_offset>18000</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Kolkata">
 <gmt_offset>19800</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="Asia/Colombo">
 <gmt_offset>19800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Kathmandu">
 <gmt_offset>20700</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Dhaka">
 <gmt_offset>21600</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Yangon">
 <gmt_offset>23400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Bangkok">
 <gmt_offset>25200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Jakarta">
 <gmt_offset>25200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Ho_Chi_Minh">
 <gmt_offset>25200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Hong_Kong">
 <gmt_offset>28800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Kuala_Lumpur">
 <gmt_offset>28800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Manila">
 <gmt_offset>28800</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="Asia/Shanghai">
 <gmt_offset>28800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Singapore">
 <gmt_offset>28800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Taipei">
 <gmt_offset>28800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Australia/Perth">
 <gmt_offset>28800</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="Asia/Seoul">
 <gmt_offset>32400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Asia/Tokyo">
 <gmt_offset>32400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Australia/Darwin">
 <gmt_offset>34200</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="Australia/Adelaide">
 <gmt_offset>34200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>10</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>1</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>4</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="Australia/Brisbane">
 <gmt_offset>36000</gmt_offset>
 <dst_offset>0</dst_offset>
 <ampm>12</ampm>
</zone>
<zone name="Australia/Sydney">
 <gmt_offset>36000</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>10</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>1</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>4</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="Australia/Melbourne">
 <gmt_offset>36000</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>10</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>1</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>4</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="Australia/Hobart">
 <gmt_offset>36000</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>10</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>1</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>4</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="Pacific/Guam">
 <gmt_offset>36000</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Pacific/Noumea">
 <gmt_offset>39600</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Pacific/Auckland">
 <gmt_offset>43200</gmt_offset>
 <dst_offset>3600</dst_offset>
 <dst_start_month>9</dst_start_month>
 <dst_start_day>0</dst_start_day>
 <dst_start_day_of_week>1</dst_start_day_of_week>
 <dst_start_week_of_month>last</dst_start_week_of_month>
 <dst_start_time>2:00</dst_start_time>
 <dst_stop_month>4</dst_stop_month>
 <dst_stop_day>0</dst_stop_day>
 <dst_stop_day_of_week>1</dst_stop_day_of_week>
 <dst_stop_week_of_month>1</dst_stop_week_of_month>
 <dst_stop_time>3:00</dst_stop_time>
 <ampm>12</ampm>
</zone>
<zone name="Pacific/Fiji">
 <gmt_offset>43200</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Pacific/Tongatapu">
 <gmt_offset>46800</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
<zone name="Pacific/Kiritimati">
 <gmt_offset>50400</gmt_offset>
 <dst_offset>0</dst_offset>
</zone>
</timezones>
)xml";

}  // namespace vantrel
