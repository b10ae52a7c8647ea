"""The bridge's Home Assistant discovery as Home Assistant reads it.

Reads lines "TOPIC<TAB>PAYLOAD" (what a subscriber to everything received: discovery
configurations, states, health) from the file named by the first argument and
- checks every configuration against the discovery schema that Home Assistant documents for its
  MQTT sensor and binary sensor (required keys, the keys it knows, their types and values, the
  device and origin blocks, default_entity_id in place of the deprecated object_id),
- renders each entity's templates with Jinja2, as Home Assistant does, against the payload its
  topics hold, and prints one line per entity:
      NODE/OBJECT state=STATE available=yes|no attributes=KEYS
Exits 1 with the faults found.
"""

import json
import re
import sys

import jinja2

# The configuration variables of the MQTT sensor and binary sensor, with their types.
COMMON = {
    'availability': list, 'availability_mode': str, 'availability_template': str,
    'availability_topic': str, 'default_entity_id': str, 'device': dict, 'device_class': str,
    'enabled_by_default': bool, 'encoding': str, 'entity_category': str,
    'entity_picture': str, 'expire_after': int, 'force_update': bool, 'group': list,
    'icon': str, 'json_attributes_template': str, 'json_attributes_topic': str, 'name': str,
    'origin': dict, 'payload_available': str, 'payload_not_available': str, 'platform': str,
    'qos': int, 'state_topic': str, 'unique_id': str, 'value_template': str,
}
ALLOWED = {
    'sensor': dict(COMMON, last_reset_value_template=str, options=list, state_class=str,
                   suggested_display_precision=int, unit_of_measurement=str),
    'binary_sensor': dict(COMMON, off_delay=int, payload_off=str, payload_on=str),
}
REQUIRED = {'sensor': {'state_topic'}, 'binary_sensor': {'state_topic'}}
DEVICE = {
    'configuration_url': str, 'connections': list, 'hw_version': str, 'identifiers': list,
    'manufacturer': str, 'model': str, 'model_id': str, 'name': str, 'serial_number': str,
    'suggested_area': str, 'sw_version': str, 'via_device': str,
}
ORIGIN = {'name': str, 'sw_version': str, 'support_url': str}
AVAILABILITY = {'topic': str, 'payload_available': str, 'payload_not_available': str,
                'value_template': str}
DEVICE_CLASSES = {
    'sensor': {
        'apparent_power', 'aqi', 'area', 'atmospheric_pressure', 'battery',
        'blood_glucose_concentration', 'carbon_dioxide', 'carbon_monoxide', 'current',
        'data_rate', 'data_size', 'date', 'distance', 'duration', 'energy', 'energy_distance',
        'energy_storage', 'enum', 'frequency', 'gas', 'humidity', 'illuminance', 'irradiance',
        'moisture', 'monetary', 'nitrogen_dioxide', 'nitrogen_monoxide', 'nitrous_oxide',
        'ozone', 'ph', 'pm1', 'pm10', 'pm25', 'power_factor', 'power', 'precipitation',
        'precipitation_intensity', 'pressure', 'reactive_energy', 'reactive_power',
        'signal_strength', 'sound_pressure', 'speed', 'sulphur_dioxide', 'temperature',
        'timestamp', 'volatile_organic_compounds', 'volatile_organic_compounds_parts',
        'voltage', 'volume', 'volume_flow_rate', 'volume_storage', 'water', 'weight',
        'wind_direction', 'wind_speed'},
    'binary_sensor': {
        'battery', 'battery_charging', 'carbon_monoxide', 'cold', 'connectivity', 'door',
        'garage_door', 'gas', 'heat', 'light', 'lock', 'moisture', 'motion', 'moving',
        'occupancy', 'opening', 'plug', 'power', 'presence', 'problem', 'running', 'safety',
        'smoke', 'sound', 'tamper', 'update', 'vibration', 'window'},
}
DURATION_UNITS = {'d', 'h', 'min', 's', 'ms', '\u00b5s'}
STATE_CLASSES = {'measurement', 'measurement_angle', 'total', 'total_increasing'}
# A configuration for a sensor may not put it in the 'config' category.
CATEGORIES = {'sensor': {'diagnostic'}, 'binary_sensor': {'config', 'diagnostic'}}
TOPIC = re.compile(r'[^/]+/(sensor|binary_sensor)/([A-Za-z0-9_-]+)/([A-Za-z0-9_-]+)/config')
ENTITY_ID = re.compile(r'(sensor|binary_sensor)\.(?!_)(?!.*__)[a-z0-9_]+(?<!_)')

faults = []
retained = {}
configs = []
for line in open(sys.argv[1], encoding='utf-8'):
    topic, payload = line.rstrip('\n').split('\t', 1)
    retained[topic] = payload
    if TOPIC.fullmatch(topic):
        configs.append((topic, payload))


def check_keys(where, value, allowed, required=()):
    if not isinstance(value, dict):
        faults.append(f'{where}: not a map')
        return
    for key in required:
        if key not in value:
            faults.append(f'{where}: {key} missing')
    for key, item in value.items():
        if key not in allowed:
            faults.append(f'{where}: {key} is no documented key')
        elif not isinstance(item, allowed[key]) or (allowed[key] is int and
                                                     isinstance(item, bool)):
            faults.append(f'{where}: {key} is not a {allowed[key].__name__}')


def topic_ok(topic):
    return isinstance(topic, str) and topic and '+' not in topic and '#' not in topic


unique_ids = set()
env = jinja2.Environment()
for topic, payload in configs:
    component, node, obj = TOPIC.fullmatch(topic).groups()
    where = f'{node}/{obj}'
    if payload == '':
        print(f'{where} removed')
        continue
    c = json.loads(payload)
    known = len(faults)
    check_keys(where, c, ALLOWED[component], REQUIRED[component])
    if 'object_id' in c:
        faults.append(f'{where}: object_id is deprecated (default_entity_id)')
    if not ENTITY_ID.fullmatch(c.get('default_entity_id', '')) or \
            not c['default_entity_id'].startswith(component + '.'):
        faults.append(f'{where}: default_entity_id {c.get("default_entity_id")!r}')
    if c.get('unique_id') in unique_ids:
        faults.append(f'{where}: unique_id {c.get("unique_id")} twice')
    unique_ids.add(c.get('unique_id'))
    check_keys(where + ' device', c.get('device'), DEVICE)
    if not c.get('device', {}).get('identifiers') and not c.get('device', {}).get('connections'):
        faults.append(f'{where}: the device has no identifiers')
    check_keys(where + ' origin', c.get('origin'), ORIGIN, {'name'})
    for a in c.get('availability', []):
        check_keys(where + ' availability', a, AVAILABILITY, {'topic'})
    if c.get('availability_mode', 'latest') not in {'all', 'any', 'latest'}:
        faults.append(f'{where}: availability_mode')
    if 'device_class' in c and c['device_class'] not in DEVICE_CLASSES[component]:
        faults.append(f'{where}: device_class {c["device_class"]}')
    if c.get('device_class') == 'duration' and c.get('unit_of_measurement') not in DURATION_UNITS:
        faults.append(f'{where}: unit of a duration')
    if 'state_class' in c and c['state_class'] not in STATE_CLASSES:
        faults.append(f'{where}: state_class {c["state_class"]}')
    if 'entity_category' in c and c['entity_category'] not in CATEGORIES[component]:
        faults.append(f'{where}: entity_category {c["entity_category"]}')
    if 'json_attributes_template' in c and 'json_attributes_topic' not in c:
        faults.append(f'{where}: json_attributes_template without json_attributes_topic')
    for key in ('state_topic', 'json_attributes_topic'):
        if key in c and not topic_ok(c[key]):
            faults.append(f'{where}: {key}')

    if len(faults) > known:
        continue  # Home Assistant would not take it

    # What Home Assistant makes of the retained payloads, rendered as it renders them.
    def render(template, source):
        text = retained.get(source)
        if text is None:
            return None
        if template is None:
            return text
        return env.from_string(template).render(value=text, value_json=json.loads(text)).strip()

    state = render(c.get('value_template'), c['state_topic'])
    available = all(
        render(a.get('value_template'), a['topic']) == a.get('payload_available', 'online')
        for a in c.get('availability', []))
    attributes = ''
    if 'json_attributes_topic' in c:
        rendered = render(c.get('json_attributes_template'), c['json_attributes_topic'])
        attributes = ','.join(sorted(json.loads(rendered))) if rendered else ''
    print(f'{where} state={state} available={"yes" if available else "no"} '
          f'attributes={attributes}')

if not configs:
    faults.append('no discovery configuration')
if faults:
    print('\n'.join(faults), file=sys.stderr)
    sys.exit(1)
