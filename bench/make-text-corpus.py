#!/usr/bin/env python3
"""Writes bench/data/text-pipeline-corpus.jsonl: 1,000 listing descriptions and open-house invitations the way a
small on-device model writes them (reasoning headers, markdown, labels, wrong figures, stock wording, footers),
each with the listing it was written for. Deterministic: the same seed gives the same file."""

import json
import random
import sys
from pathlib import Path

SEED = 20240611
COUNT = 1000

STREETS = ["Maple Ave", "Oak Ln", "Hidden Canyon St", "Broadway Ave", "Cedar Ct", "Sunset Blvd", "Pine Ridge Rd",
           "Willow Way", "Mesquite Dr", "Juniper Pl"]
CITIES = [("Mesa", "AZ"), ("San Jose", "CA"), ("Austin", "TX"), ("St. Louis", "MO"), ("Boise", "ID"),
          ("Apache Junction", "AZ"), ("Raleigh", "NC"), ("Tampa", "FL")]
FEATURES = ["quartz counters", "a new roof", "vaulted ceilings", "a three-car garage", "a shaded back patio",
            "mature citrus trees", "an updated primary bath", "wood floors", "a gas fireplace", "solar panels",
            "a walk-in pantry", "a fenced yard", "a split floor plan", "mountain views", "a heated pool"]
ROOMS = ["kitchen", "living room", "primary suite", "backyard", "dining area", "family room", "loft"]
OPENERS = ["Sunlight fills the {room} of this {beds} bedroom home.",
           "The {room} opens onto {feature}.",
           "Welcome to {street}, where {feature} meets {feature2}.",
           "This {beds}-bed, {baths}-bath home sits on a quiet street in {city}.",
           "Step inside and you'll find {feature}."]
BODY = ["The {room} has {feature} and plenty of storage.",
        "Outside, {feature} makes weekends easy.",
        "With {sqft_said} of living space, there is room for everyone.",
        "Built in {year_said}, the home has been cared for inside and out.",
        "The lot spans about {acres_said} acres.",
        "Offered at ${price_said:,}.",
        "Both baths were updated with {feature}.",
        "The {room} connects to {feature2}.",
        "It boasts {feature} and {feature2}.",
        "Nestled in a friendly neighborhood close to top-rated schools.",
        "Homes like this won't last, so act fast!",
        "This architectural showpiece blends modern minimalism with Mediterranean warmth.",
        "Drinks on me at the open house!",
        "You'll love the {room}.",
        "Look no further.",
        "A {year_said}-build with character.",
        "Nearly two thousand square feet of space.",
        "Priced ${price_said:,} - ${price_high:,} for a quick sale."]
CLOSERS = ["Message me to set up a tour.", "Call today to see it in person.", "Come see for yourself!",
           "What's not to love?", "Schedule your showing this week."]
REASONING = ["Thinking Process:\n1. Analyze the request.\n2. Pick the best features.\n3. Write warm copy.\n\n",
             "Let me think:\nTask: listing description\nStyle: warm\nFormat: plain text\n\n",
             "Here's my plan:\n- open with the kitchen\n- mention the yard\n\n"]


def listing(rng, i):
    city, state = rng.choice(CITIES)
    beds = rng.randint(2, 5)
    out = {
        "address": f"{rng.randint(100, 9999)} {rng.choice(['N', 'S', 'E', 'W'])} {rng.choice(STREETS)}",
        "city": city,
        "state": state,
        "zip_code": f"{rng.randint(10000, 99999)}",
        "beds": rng.choice([beds, float(beds), str(beds)]),
        "baths": rng.choice([2, 2.5, 3, "2"]),
        "sqft": rng.choice([rng.randint(900, 4200), f"{rng.randint(900, 4200):,}"]),
        "price": rng.choice([rng.randint(180, 1900) * 1000, f"${rng.randint(180, 1900) * 1000:,}"]),
        "property_type": rng.choice(["Single Family", "Townhouse", "Condo"]),
        "mls_id": f"MLS{i:06d}",
    }
    if rng.random() < 0.7:
        out["year_built"] = rng.randint(1950, 2023)
    if rng.random() < 0.5:
        out["lot_acres"] = rng.choice([0.18, 0.25, 0.5, 1, 2.5])
    if rng.random() < 0.3:
        out["pool"] = rng.choice(["Yes", "Heated", "No"])
    return out


def fill(rng, template, l):
    beds = int(float(l["beds"]))
    price = int(str(l["price"]).replace("$", "").replace(",", ""))
    wrong = rng.random() < 0.4
    sqft = int(str(l["sqft"]).replace(",", ""))
    return template.format(
        room=rng.choice(ROOMS), feature=rng.choice(FEATURES), feature2=rng.choice(FEATURES),
        street=l["address"], city=l["city"], beds=beds + (1 if wrong else 0), baths=l["baths"],
        sqft_said=f"{(sqft + (600 if wrong else 0)):,} sq ft",
        year_said=l.get("year_built", 2005) + (7 if wrong else 0), acres_said=rng.choice([2, 1.5, 3]),
        price_said=price + (25000 if wrong else 0), price_high=price + 40000)


def description(rng, l):
    parts = []
    if rng.random() < 0.25:
        parts.append(rng.choice(REASONING))
    if rng.random() < 0.3:
        parts.append(f"**Title:** {l['city']} Charmer\nAgent: Ann Lee\n\n")
    if rng.random() < 0.3:
        parts.append(f"## {rng.choice(ROOMS).title()} Dreams\n\n")
    sentences = [fill(rng, rng.choice(OPENERS), l)]
    for _ in range(rng.randint(4, 11)):
        sentences.append(fill(rng, rng.choice(BODY), l))
    sentences.append(rng.choice(CLOSERS))
    glue = rng.choice([" ", " ", "\n", ""])
    text = glue.join(sentences) if rng.random() < 0.7 else "\n\n".join(
        " ".join(sentences[k:k + 3]) for k in range(0, len(sentences), 3))
    text = text.replace("quartz counters", "**quartz counters**", 1)
    parts.append(text)
    if rng.random() < 0.3:
        parts.append("\n\nHighlights:\n- {} beds\n- {} baths\n- built {}".format(
            l["beds"], l["baths"], l.get("year_built", 2005)))
    if rng.random() < 0.35:
        parts.append(f"\n\n{l['address']}, {l['city']}, {l['state']}\n${int(str(l['price']).replace('$', '').replace(',', '')):,}\n"
                     f"{int(float(l['beds']))} bd / {l['baths']} ba")
    return "".join(parts)


def invitation(rng, l):
    when = rng.choice(["Sat 11am-2pm", "Sunday 1-4pm", "Sat & Sun 12-3pm"])
    lines = [f"**OPEN HOUSE** {when}!", ""]
    body = [fill(rng, rng.choice(OPENERS), l)] + [fill(rng, rng.choice(BODY), l) for _ in range(rng.randint(3, 7))]
    lines.append(" ".join(body))
    lines.append("")
    lines.append(f"{when} · {l['address']}, {l['city']}, {l['state']}")
    return "\n".join(lines), f"Open House: {when}"


def main():
    rng = random.Random(SEED)
    out_path = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "data" / "text-pipeline-corpus.jsonl"
    with out_path.open("w", encoding="utf-8") as out:
        for i in range(COUNT):
            l = listing(rng, i)
            if rng.random() < 0.8:
                record = {"kind": "description", "listing": l, "text": description(rng, l)}
            else:
                text, label = invitation(rng, l)
                record = {"kind": "invitation", "listing": l, "invite": {"openHouseEventLabel": label}, "text": text}
            out.write(json.dumps(record, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
