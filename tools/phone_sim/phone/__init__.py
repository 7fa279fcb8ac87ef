"""The simulated phone's parts, one module for each part of src/device that it answers:
usbmux, lockdown, the framed service connection and the services behind it
(springboard, installation_proxy, mcinstall), with the pair record and certificates,
the phone's state (model), its faults and its control channel. phone_sim.py starts it
and documents every scenario key, fault and control line."""
